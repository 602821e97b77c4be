# Parsing from every kind of source, the parse options, HTML, and how
# malformed input is reported.
import io
import pathlib

import pytest

import quarnix

DOC = b"<?xml version='1.0' encoding='ISO-8859-1'?><r a='\xe9'>caf\xe9</r>"


@pytest.mark.parametrize(
    "make",
    [
        lambda p: str(p),
        lambda p: pathlib.Path(p),
        lambda p: p.read_bytes(),
        lambda p: bytearray(p.read_bytes()),
        lambda p: open(p, "rb"),
        lambda p: io.BytesIO(p.read_bytes()),
    ],
    ids=["str-path", "pathlib", "bytes", "bytearray", "binary-file", "bytesio"],
)
def test_sources_give_the_same_tree(tmp_path, make):
    path = tmp_path / "latin1.xml"
    path.write_bytes(DOC)
    source = make(path)
    doc = quarnix.parse(source)
    if hasattr(source, "close"):
        source.close()
    root = doc.getroot()
    assert (root.tag, root.text, root.get("a")) == ("r", "caf\u00e9", "\u00e9")
    assert doc.encoding == "ISO-8859-1"


def test_markup_text_ignores_its_declared_encoding():
    # A str is already decoded: the declaration must not decode it again.
    root = quarnix.fromstring("<?xml version='1.0' encoding='ISO-8859-1'?><r>\u20ac</r>")
    assert root.text == "\u20ac"
    assert quarnix.parse(" <r>text</r>").getroot().text == "text"


def test_entities_are_replaced_and_external_ones_not_loaded(data_dir, tmp_path):
    doc = quarnix.parse(data_dir / "valid.xml")
    assert doc.getroot().findtext("body") == "Hello -- the team"
    secret = tmp_path / "secret.txt"
    secret.write_text("top secret")
    xxe = f"<!DOCTYPE r [<!ENTITY x SYSTEM '{secret.as_uri()}'>]><r>&x;</r>"
    root = quarnix.fromstring(xxe, recover=True)
    assert "top secret" not in (root.text or "")


def test_dtd_options(data_dir):
    plain = quarnix.parse(data_dir / "valid.xml").getroot()
    assert plain.get("prio") is None
    loaded = quarnix.parse(data_dir / "valid.xml", dtd_load=True).getroot()
    assert loaded.get("prio") == "low"  # defaulted from the DTD
    quarnix.parse(data_dir / "valid.xml", dtd_valid=True)
    with pytest.raises(quarnix.ValidationError) as info:
        quarnix.parse(data_dir / "invalid.xml", dtd_valid=True)
    assert info.value.error_log
    recovered = quarnix.parse(data_dir / "invalid.xml", dtd_valid=True, recover=True)
    assert recovered.getroot().tag == "note"


def test_syntax_error_carries_the_error_record(data_dir):
    with pytest.raises(quarnix.XMLSyntaxError) as info:
        quarnix.parse(data_dir / "broken.xml")
    err = info.value
    assert isinstance(err, SyntaxError) and isinstance(err, quarnix.Error)
    assert err.filename.endswith("broken.xml")
    assert err.lineno == 5 and err.offset > 0
    assert "b" in err.msg
    first = err.error_log[0]
    assert (first.line, first.filename, first.level) == (5, err.filename, 3)


@pytest.mark.parametrize(
    "text, fragment",
    [
        ("", "empty"),
        ("<a>", "end"),
        ("<a></b>", "mismatch"),
        ("<a x='1' x='2'/>", "redefined"),
        ("<a>&undefined;</a>", "not defined"),
        ("not xml at all", ""),
    ],
)
def test_malformed_inputs_raise(text, fragment):
    with pytest.raises(quarnix.XMLSyntaxError) as info:
        quarnix.fromstring(text)
    assert fragment.lower() in str(info.value).lower()
    assert info.value.error_log


def test_recover_keeps_what_it_can():
    root = quarnix.fromstring("<a><b>text</a>", recover=True)
    assert root.findtext("b") == "text"
    assert quarnix.parse(b"<a><b>text</a>", recover=True).error_log


def test_missing_file_and_bad_source():
    with pytest.raises(FileNotFoundError):
        quarnix.parse("/nonexistent/file.xml")
    with pytest.raises(TypeError):
        quarnix.parse(42)


def test_huge_lifts_the_text_limit():
    big = b"<r>" + b"x" * (11 * 1000 * 1000) + b"</r>"
    with pytest.raises(quarnix.XMLSyntaxError):
        quarnix.fromstring(big)
    assert len(quarnix.fromstring(big, huge=True).text) == 11 * 1000 * 1000


def test_html_parse_and_serialize(tmp_path):
    root = quarnix.html.fromstring("<title>T</title><p>one<p>two <b>bold</b>")
    assert root.tag == "html"
    assert [p.text for p in root.iter("p")] == ["one", "two "]
    page = tmp_path / "page.html"
    page.write_bytes(b"<html><body><br><img src=x></body></html>")
    doc = quarnix.html.parse(page)
    assert doc.is_html
    out = quarnix.tostring(doc)
    assert b"<br>" in out and b"</br>" not in out
    assert quarnix.html.tostring(root.find(".//b")) == b"<b>bold</b>"
