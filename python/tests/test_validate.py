# DTD validation (internal subset, external DTD objects), Schematron and
# XInclude, each with its error list.
import pytest

import quarnix


def test_validate_against_own_dtd(data_dir):
    ok = quarnix.parse(data_dir / "valid.xml").validate_dtd()
    assert ok.valid and bool(ok) and ok.errors == []
    ok.assert_valid()
    bad = quarnix.parse(data_dir / "invalid.xml").validate_dtd()
    assert not bad.valid and bad.errors
    assert all(e.line == 7 for e in bad.errors) and bad.errors[0].level == 2
    with pytest.raises(quarnix.ValidationError) as info:
        bad.assert_valid()
    assert info.value.error_log


def test_validate_against_a_dtd_object(data_dir):
    dtd = quarnix.DTD(data_dir / "note.dtd")
    assert quarnix.parse(b"<note><to>a</to><body>b</body></note>").validate_dtd(dtd).valid
    result = dtd.validate(quarnix.fromstring(b"<note><body>b</body></note>"))
    assert not result.valid and "to" in result.errors[0].message
    inline = quarnix.DTD(b"<!ELEMENT x EMPTY>")
    assert quarnix.parse(b"<x/>").validate_dtd(inline).valid
    assert not quarnix.parse(b"<x>text</x>").validate_dtd(inline).valid


def test_document_without_dtd_and_broken_dtd(data_dir):
    result = quarnix.parse(b"<r/>").validate_dtd()
    assert not result.valid and result.errors
    with pytest.raises(quarnix.XMLSyntaxError):
        quarnix.DTD(b"<!ELEMENT x (")


def test_external_subset_loaded_on_request(data_dir):
    doc = quarnix.parse(data_dir / "external.xml", dtd_valid=True)
    assert doc.doctype == "note"


SCHEMA = b"""<schema xmlns="http://purl.oclc.org/dsdl/schematron">
  <pattern id="prices">
    <rule context="book">
      <assert test="price &gt; 0">A book needs a positive price</assert>
      <report test="price &gt; 100">Expensive book</report>
    </rule>
  </pattern>
</schema>"""


def test_schematron():
    try:
        schema = quarnix.Schematron(quarnix.parse(SCHEMA))
    except NotImplementedError:
        pytest.skip("Schematron is not in this build")
    good = quarnix.parse(b"<lib><book><price>5</price></book></lib>")
    assert schema.validate(good).valid
    bad = quarnix.parse(b"<lib><book><price>0</price></book><book><price>500</price></book></lib>")
    result = schema.validate(bad)
    assert not result.valid
    messages = " ".join(e.message for e in result.errors)
    assert "positive price" in messages and "Expensive" in messages


def test_xinclude(tmp_path):
    (tmp_path / "part.xml").write_bytes(b"<part>included</part>")
    main = tmp_path / "main.xml"
    main.write_bytes(b"<doc xmlns:xi='http://www.w3.org/2001/XInclude'><xi:include href='part.xml'/></doc>")
    try:
        doc = quarnix.parse(main, xinclude=True)
    except NotImplementedError:
        pytest.skip("XInclude is not in this build")
    assert doc.getroot().findtext("part") == "included"
