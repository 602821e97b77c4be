# tostring and write: encodings, declarations, pretty printing, HTML and
# the canonical forms.
import io

import pytest

import quarnix

SRC = b"<r xmlns:u='urn:u' xmlns:n='urn:unused' b='2' a='1'><!--c--><u:x>caf\xc3\xa9 &amp; &lt;</u:x>tail<e></e></r>"


@pytest.mark.parametrize(
    "kwargs, expected",
    [
        ({}, SRC.replace(b"'", b'"').replace(b"<e></e>", b"<e/>")),
        ({"encoding": "unicode"}, SRC.decode().replace("'", '"').replace("<e></e>", "<e/>")),
        (
            {"encoding": "ascii"},
            b'<r xmlns:u="urn:u" xmlns:n="urn:unused" b="2" a="1"><!--c--><u:x>caf&#233; &amp; &lt;</u:x>tail<e/></r>',
        ),
        (
            {"method": "c14n"},
            b'<r xmlns:n="urn:unused" xmlns:u="urn:u" a="1" b="2"><u:x>caf\xc3\xa9 &amp; &lt;</u:x>tail<e></e></r>',
        ),
        (
            {"method": "c14n", "with_comments": True, "exclusive": True},
            b'<r a="1" b="2"><!--c--><u:x xmlns:u="urn:u">caf\xc3\xa9 &amp; &lt;</u:x>tail<e></e></r>',
        ),
        (
            {"method": "c14n2"},
            b'<r a="1" b="2"><u:x xmlns:u="urn:u">caf\xc3\xa9 &amp; &lt;</u:x>tail<e></e></r>',
        ),
        ({"method": "text"}, "caf\u00e9 & <tail".encode()),
    ],
    ids=["default", "unicode", "ascii", "c14n", "exc-c14n-comments", "c14n2", "text"],
)
def test_tostring_root(kwargs, expected):
    assert quarnix.tostring(quarnix.fromstring(SRC), **kwargs) == expected


def test_declarations_and_documents():
    doc = quarnix.parse(b"<r><a>1</a></r>")
    assert quarnix.tostring(doc) == b'<?xml version="1.0" encoding="utf-8"?>\n<r><a>1</a></r>\n'
    assert quarnix.tostring(doc, xml_declaration=False) == b"<r><a>1</a></r>\n"
    latin = quarnix.tostring(doc.getroot(), encoding="ISO-8859-1")
    assert latin.startswith(b'<?xml version="1.0" encoding="ISO-8859-1"?>\n<r>')
    pretty = quarnix.tostring(doc, pretty_print=True)
    assert pretty == b'<?xml version="1.0" encoding="utf-8"?>\n<r>\n  <a>1</a>\n</r>\n'


def test_element_output_with_and_without_tail():
    root = quarnix.fromstring("<r><a>1</a>after</r>")
    assert quarnix.tostring(root[0]) == b"<a>1</a>after"
    assert quarnix.tostring(root[0], with_tail=False) == b"<a>1</a>"
    sub = quarnix.fromstring("<r xmlns:p='urn:p'><p:a><b/></p:a></r>")[0]
    assert quarnix.tostring(sub, method="c14n") == b'<p:a xmlns:p="urn:p"><b></b></p:a>'


def test_write_to_path_and_file_object(tmp_path):
    doc = quarnix.parse(b"<r>\xc3\xa9</r>")
    path = tmp_path / "out.xml"
    doc.write(str(path), encoding="UTF-8")
    assert quarnix.parse(path).getroot().text == "\u00e9"
    buf = io.BytesIO()
    doc.write(buf, method="c14n")
    assert buf.getvalue() == b"<r>\xc3\xa9</r>"


@pytest.mark.parametrize(
    "kwargs, error",
    [
        ({"encoding": "no-such-encoding"}, ValueError),
        ({"method": "yaml"}, ValueError),
        ({"method": "c14n", "pretty_print": True}, ValueError),
    ],
)
def test_bad_arguments(kwargs, error):
    with pytest.raises(error):
        quarnix.tostring(quarnix.fromstring("<r/>"), **kwargs)
