# The element API: names, attributes, text and tail, children, iteration,
# path lookups, navigation, and building and editing trees.
import copy

import pytest

import quarnix


def test_reading_a_parsed_tree(catalog):
    assert catalog.tag == "catalog"
    assert dict(catalog.attrib) == {"version": "2"}
    assert catalog.text == "\n  "
    kids = list(catalog)
    assert [k.tag for k in kids] == ["book", quarnix.Comment, "book", quarnix.PI, "{urn:meta}note"]
    assert len(catalog) == 5 and catalog[-1] is kids[-1] and catalog[1:3] == kids[1:3]
    book = kids[0]
    assert book.get("{urn:meta}lang") == "en" and book.get("missing", "d") == "d"
    assert book.keys() == ["id", "{urn:meta}lang"]
    assert book.tail == "\n  "
    assert kids[1].text == "sold out" and kids[3].text == "fast"
    note = kids[4]
    assert (note.text, note[0].text, note[0].tail) == ("see ", "both", " books")
    assert "".join(note.itertext()) == "see both books"
    assert note.prefix == "m" and note.nsmap == {"m": "urn:meta"}
    assert book.sourceline == 3


def test_one_proxy_per_node(catalog):
    assert catalog[0] is catalog[0]
    assert catalog.find("book") is catalog[0]
    assert catalog[0].getparent() is catalog
    assert catalog.getparent() is None
    assert catalog[0].getnext() is catalog[1] and catalog[1].getprevious() is catalog[0]


@pytest.mark.parametrize(
    "tags, expected",
    [
        ((), ["catalog", "book", "title", "price", "#c", "book", "title", "price", "#pi", "{urn:meta}note", "b"]),
        (("*",), ["catalog", "book", "title", "price", "book", "title", "price", "{urn:meta}note", "b"]),
        (("book",), ["book", "book"]),
        (("{urn:meta}note", "title"), ["title", "title", "{urn:meta}note"]),
        (("{*}note",), ["{urn:meta}note"]),
        (("{urn:meta}*",), ["{urn:meta}note"]),
        (("note",), []),
        ((quarnix.Comment,), ["#c"]),
    ],
)
def test_iter_filters(catalog, tags, expected):
    def name(e):
        return "#c" if e.tag is quarnix.Comment else "#pi" if e.tag is quarnix.PI else e.tag

    assert [name(e) for e in catalog.iter(*tags)] == expected


def test_iter_survives_removing_the_current_element(catalog):
    seen = []
    for book in catalog.iter("book"):
        seen.append(book.get("id"))
        catalog.remove(book)
    assert seen == ["b1", "b2"] and catalog.findall("book") == []


@pytest.mark.parametrize(
    "path, ns, expected",
    [
        ("book", None, ["b1", "b2"]),
        ("./book[@id='b2']", None, ["b2"]),
        (".//title", None, ["Dune", "Emma"]),
        ("book[price>5]/title", None, ["Dune"]),
        ("book[1]", None, ["b1"]),
        ("book[last()]", None, ["b2"]),
        ("{urn:meta}note/b", None, ["both"]),
        ("x:note", {"x": "urn:meta"}, ["see "]),
        ("{*}note", None, ["see "]),
        ("*", None, ["b1", "b2", "see "]),
        ("book[title='Emma']", None, ["b2"]),
        ("nothing", None, []),
    ],
)
def test_findall_paths(catalog, path, ns, expected):
    found = catalog.findall(path, namespaces=ns)
    assert [e.get("id") or e.text for e in found] == expected


def test_find_family_and_default_namespace():
    root = quarnix.fromstring("<r xmlns='urn:d'><a>1</a><a>2</a></r>")
    assert root.find("a") is None
    assert root.findtext("d:a", namespaces={"d": "urn:d"}) == "1"
    assert [a.text for a in root.iterfind("a", namespaces={"": "urn:d"})] == ["1", "2"]
    assert root.findtext("missing", default="x") == "x"
    assert root.findtext("{urn:d}a") == "1"
    doc = root.getroottree()
    assert doc.find("{urn:d}a") is root[0] and doc.findall("//{urn:d}a") == list(root)
    with pytest.raises(ValueError):
        root.findall("/r")


def test_building_a_tree():
    root = quarnix.Element("{urn:x}root", {"a": "1"}, nsmap={"x": "urn:x"}, b="2")
    assert isinstance(root, quarnix.Element)
    child = quarnix.SubElement(root, "{urn:x}child", {"{urn:y}attr": "v"})
    child.text = "text"
    child.tail = "tail"
    plain = quarnix.SubElement(root, "plain")
    plain.set("k", "v")
    root.append(quarnix.Comment("note"))
    root.append(quarnix.ProcessingInstruction("pi", "data"))
    assert quarnix.tostring(root) == (
        b'<x:root xmlns:x="urn:x" a="1" b="2"><x:child xmlns:ns0="urn:y" ns0:attr="v">text</x:child>'
        b'tail<plain k="v"/><!--note--><?pi data?></x:root>'
    )
    assert quarnix.fromstring(quarnix.tostring(root)).find("{urn:x}child").get("{urn:y}attr") == "v"


def test_editing_children_text_and_attributes(catalog):
    first = catalog[0]
    catalog.remove(first)  # the tail goes with it
    assert catalog.text == "\n  " and catalog[0].tag is quarnix.Comment
    catalog.insert(0, first)
    assert catalog[0] is first and first.tail is None
    catalog[1] = quarnix.Element("new")
    assert catalog[1].tag == "new" and len(catalog) == 5
    del catalog[1:3]
    assert [c.tag for c in catalog] == ["book", quarnix.PI, "{urn:meta}note"]
    first.attrib["id"] = "changed"
    del first.attrib["{urn:meta}lang"]
    assert first.attrib == {"id": "changed"} and "id" in first.attrib
    first.text = "start"
    first.tag = "{urn:other}volume"
    assert first.tag == "{urn:other}volume" and first.text == "start"
    assert catalog.index(first) == 0
    first.clear()
    assert (len(first), first.attrib, first.text, first.tail) == (0, {}, None, None)
    extended = quarnix.Element("e")
    extended.extend([quarnix.Element("a"), quarnix.Element("b")])
    assert [c.tag for c in extended] == ["a", "b"]


@pytest.mark.parametrize(
    "action, error",
    [
        (lambda r: r.append(r), ValueError),
        (lambda r: r[0].append(r), ValueError),
        (lambda r: r.remove(quarnix.Element("x")), ValueError),
        (lambda r: quarnix.Element("bad name"), ValueError),
        (lambda r: quarnix.Element("{urn:x"), ValueError),
        (lambda r: quarnix.Element(), TypeError),
        (lambda r: quarnix.Element("x", tag="y"), TypeError),
        (lambda r: quarnix.Element("x", {}, None, 1), TypeError),
        (lambda r: r.set("a", "\x00"), ValueError),
        (lambda r: r.set("a", 1), TypeError),
        (lambda r: setattr(r, "text", "a\x01"), ValueError),
        (lambda r: r.attrib["missing"], KeyError),
        (lambda r: r[5], IndexError),
        (lambda r: r.append("text"), TypeError),
        (lambda r: quarnix.Comment("a--b"), ValueError),
        (lambda r: setattr(r, "tail", "x"), ValueError),  # top level
    ],
)
def test_bad_edits_raise(action, error):
    root = quarnix.fromstring("<r><c/></r>")
    with pytest.raises(error):
        action(root)
    assert quarnix.tostring(root) == b"<r><c/></r>"


def test_copy_is_deep_and_independent(catalog):
    note = catalog.find("{urn:meta}note")
    clone = copy.deepcopy(note)
    assert clone.getparent() is None and clone.getroottree() is not catalog.getroottree()
    clone[0].text = "changed"
    assert note[0].text == "both"
    assert quarnix.tostring(clone, with_tail=False).startswith(b'<m:note xmlns:m="urn:meta">')
