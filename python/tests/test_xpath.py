# XPath from documents and elements: result kinds, namespaces, variables,
# compiled expressions and errors.
import math

import pytest

import quarnix


@pytest.mark.parametrize(
    "expr, expected",
    [
        ("count(//book)", 2.0),
        ("sum(//price)", 13.5),
        ("string(//book[2]/title)", "Emma"),
        ("//price > 9", True),
        ("boolean(//missing)", False),
        ("//book/@id", ["b1", "b2"]),
        ("//title/text()", ["Dune", "Emma"]),
        ("//comment()", ["sold out"]),
        ("//m:note/b", ["both"]),
        ("name(/*)", "catalog"),
        ("number('x')", "nan"),
    ],
)
def test_result_kinds(catalog, expr, expected):
    result = catalog.getroottree().xpath(expr)
    if expected == "nan":
        assert isinstance(result, float) and math.isnan(result)
        return
    if isinstance(result, list):
        result = [r if isinstance(r, str) else r.text for r in result]
    assert result == expected and type(result) is type(expected)


def test_elements_are_the_tree_proxies(catalog):
    doc = catalog.getroottree()
    books = doc.xpath("//book")
    assert books == catalog.findall("book") and books[0] is catalog[0]
    assert catalog[0].xpath("..")[0] is catalog
    assert catalog[0].xpath("title")[0].text == "Dune"  # relative to the element
    assert doc.xpath("/")[0] is doc
    assert ("m", "urn:meta") in catalog.xpath("namespace::*")


def test_namespaces_and_variables(catalog):
    doc = catalog.getroottree()
    assert doc.xpath("//z:note/b/text()", namespaces={"z": "urn:meta"}) == ["both"]
    assert doc.xpath("//book[@id=$id]/title/text()", id="b2") == ["Emma"]
    assert doc.xpath("//book[price > $p]/@id", p=5) == ["b1"]
    assert doc.xpath("$flag and true()", flag=False) is False
    assert doc.xpath("count($nodes)", nodes=catalog.findall("book")) == 2.0
    assert doc.xpath("$e/title/text()", e=catalog[2]) == ["Emma"]


def test_compiled_expression_reused(catalog):
    titles = quarnix.XPath("string(title)")
    assert [titles(b) for b in catalog.iter("book")] == ["Dune", "Emma"]
    by_id = quarnix.XPath("//book[@id=$id]", namespaces={"m": "urn:meta"})
    assert by_id(catalog, id="b1")[0] is catalog[0]


@pytest.mark.parametrize(
    "expr, vars_",
    [
        ("//[", {}),
        ("unknown-function()", {}),
        ("//x:y", {}),
        ("$undefined", {}),
        ("count(1)", {}),
    ],
)
def test_errors(catalog, expr, vars_):
    with pytest.raises(quarnix.XPathError) as info:
        catalog.getroottree().xpath(expr, **vars_)
    assert info.value.error_log and str(info.value)


def test_bad_variable_and_compile_errors(catalog):
    with pytest.raises(TypeError):
        catalog.xpath("$v", v=object())
    with pytest.raises(quarnix.XPathError):
        quarnix.XPath("1 +")


PATHS_DOC = (
    b"<!DOCTYPE r [<!ENTITY e '<in/>'>]>"
    b"<r xmlns:p='urn:p'><a n='1'><b>1<c/><!--c--><c/></b><p:b><c/></p:b><b/></a>"
    b"<a n='2'><b><c/><c.d/><c-d/></b>&e;</a><d xmlns='urn:d'><b/></d>"
    b"<a n='3'><b><c/></b></a></r>"
)


@pytest.mark.parametrize("resolve", [True, False])
@pytest.mark.parametrize(
    "path",
    [
        # Walked directly: names and "*" joined by "/".
        "a", "a/b", "a/b/c", "./a/b", "*/*", "a/*/c", "a/b/c.d", "a/b/c-d", "d/b", "in",
        "a/in", "*/in",
        # Left to XPath: namespaces, descendants, predicates, other axes.
        "a/p:b/c", "a//c", ".//b", "a[2]/b", "a/b/c[1]", "a/b/..", "*/b/text()", "a | d",
        "a/{urn:p}b/c", "{urn:d}d/{urn:d}b", "a/comment()",
    ],
)
def test_paths_select_what_xpath_selects(path, resolve):
    root = quarnix.fromstring(PATHS_DOC, resolve_entities=resolve)
    translated = path.replace("{urn:p}", "p:").replace("{urn:d}", "x:")
    expected = root.xpath(translated, namespaces={"x": "urn:d"})
    found = root.findall(path)
    assert len(found) == len(expected) and all(f is e for f, e in zip(found, expected))
    first = root.find(path)
    assert first is (expected[0] if expected else None)


def test_path_results_and_errors():
    root = quarnix.fromstring(PATHS_DOC)
    assert [c.getparent().getparent().get("n") for c in root.findall("a/b/c")] == ["1", "1", "2", "3"]
    assert root.findall("a/b/c.d")[0].tag == "c.d" and root.findall("d/b") == []
    assert root.findall("*/b", namespaces={"": "urn:d"})[0].tag == "{urn:d}b"
    assert root.find("a/b").findtext("c") == "" and root.findtext("a/b") == "1"
    for bad in ["a/", "a//", "/a", "", "a/b/"]:
        with pytest.raises((quarnix.XPathError, ValueError)):
            root.findall(bad)


@pytest.mark.parametrize("resolve", [True, False])
def test_string_results(resolve):
    root = quarnix.fromstring(
        b"<!DOCTYPE r [<!ENTITY e 'E'>]><r a='x&e;y' b='' c='&#60;'><t><![CDATA[<c>]]>&e;</t></r>",
        resolve_entities=resolve,
    )
    values = root.xpath("@*")
    assert values == [root.xpath(f"string(@{n})") for n in "abc"] == [root.get(n) for n in "abc"]
    assert values[0] == "xEy" and values[2] == "<"
    assert "".join(root.xpath("t/text()")) == ("<c>E" if resolve else "<c>")


def test_long_child_lists_follow_edits(tmp_path):
    # Long child lists are kept between evaluations; every kind of edit
    # must show in the next one.
    part = tmp_path / "part.xml"
    part.write_bytes(b"<i n='inc1'/>")
    text = "".join(f"<i n='{k}'/>\n" for k in range(100))
    doc = quarnix.fromstring(
        f"<r xmlns:xi='http://www.w3.org/2001/XInclude'>{text}<xi:include href='{part}'/></r>"
    ).getroottree()
    root = doc.getroot()
    other = quarnix.fromstring("<o><i n='moved'/></o>")

    def check():
        kids = [c.get("n") for c in root if c.tag == "i"]
        assert root.xpath("i[position() mod 7 = 0]/@n") == kids[6::7]
        assert doc.xpath("count(/r/*[position() mod 1 = 0])") == len(root)

    check()
    for edit in (
        lambda: quarnix.SubElement(root, "i", n="end"),
        lambda: root.insert(40, quarnix.Element("i", n="mid")),
        lambda: root.remove(root[10]),
        lambda: root.__delitem__(slice(20, 30)),
        lambda: root.__setitem__(3, quarnix.Element("i", n="set")),
        lambda: root.insert(50, other[0]),
        lambda: root.extend([quarnix.Element("i", n=f"x{k}") for k in range(9)]),
        lambda: doc.xinclude(),
        lambda: root.insert(0, root[-1]),
    ):
        edit()
        check()

    # Lists of another document's nodes (through a variable) follow that
    # document's edits.
    def other_kids():
        return doc.xpath("count($o/*[position() mod 1 = 0])", o=other)

    assert other_kids() == len(other)
    other.extend([quarnix.Element("i") for _ in range(40)])
    assert other_kids() == len(other)
    del other[20:30]  # past the first elements, which are checked against the links
    assert other_kids() == len(other)
    other.insert(25, quarnix.Element("i"))
    assert other_kids() == len(other)
