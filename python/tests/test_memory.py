# Reference lifetimes: elements keep their document alive, detached and
# moved subtrees stay valid, nothing dangles or leaks after gc.collect().
import gc
import weakref

import quarnix
from conftest import rss_bytes


def test_element_keeps_document_alive():
    title = quarnix.parse(b"<r><b><t>x</t></b></r>").getroot()[0][0]
    gc.collect()
    assert title.text == "x" and title.getparent().tag == "b"
    doc = title.getroottree()
    ref = weakref.ref(doc)
    del doc
    gc.collect()
    assert ref() is not None  # still held by the element
    del title
    gc.collect()
    assert ref() is None


def test_detached_subtree_owned_by_its_proxies():
    root = quarnix.fromstring("<r xmlns:p='urn:p'><p:a><p:b>deep</p:b></p:a>tail</r>")
    a = root[0]
    b = a[0]
    root.remove(a)
    del root, a
    gc.collect()
    # Only the inner proxy is left: the detached subtree (and its
    # namespace) must still be there.
    assert b.getparent().tag == "{urn:p}a" and b.tag == "{urn:p}b" and b.text == "deep"
    assert quarnix.tostring(b.getparent()) == b'<p:a xmlns:p="urn:p"><p:b>deep</p:b></p:a>'
    del b
    gc.collect()


def test_moving_between_documents():
    first = quarnix.fromstring("<one xmlns:p='urn:p'><p:item k='v'>1</p:item></one>")
    second = quarnix.fromstring("<two/>")
    item = first[0]
    second.append(item)
    del first
    gc.collect()
    assert item.getroottree() is second.getroottree()
    assert quarnix.tostring(second) == b'<two><p:item xmlns:p="urn:p" k="v">1</p:item></two>'
    standalone = quarnix.Element("s")
    quarnix.SubElement(standalone, "kid")
    second.insert(0, standalone)
    del standalone
    gc.collect()
    assert [c.tag for c in second] == ["s", "{urn:p}item"] and second[0][0].tag == "kid"


def test_cleared_children_with_proxies_stay_usable():
    root = quarnix.fromstring("<r><a><b/></a><c/></r>")
    b = root[0][0]
    root.clear()
    gc.collect()
    assert len(root) == 0 and b.getparent().tag == "a"
    b.getparent().append(quarnix.Element("d"))
    assert quarnix.tostring(b.getparent()) == b"<a><b/><d/></a>"


def test_no_growth_over_many_documents():
    doc_bytes = b"<r>" + b"<item a='1'>text</item>" * 200 + b"</r>"

    def churn():
        for _ in range(300):
            root = quarnix.fromstring(doc_bytes)
            kept = root[5]
            root.remove(kept)
            other = quarnix.Element("o")
            other.append(kept)
            root.xpath("//item[@a='1']")
            quarnix.tostring(root)
            del root, kept, other
        gc.collect()

    churn()
    before = rss_bytes()
    churn()
    churn()
    assert rss_bytes() - before < 8 * 1024 * 1024


def test_element_objects_weakrefs_and_subclasses():
    class Tagged(quarnix.Element):
        pass

    # A subclass instance has a __dict__ (and is collected through the GC).
    kid = Tagged("kid", {"a": "1"}, cls="c")
    kid.note = kid
    assert type(kid) is Tagged and kid.get("cls") == "c" and kid.get("a") == "1"
    assert quarnix.Element(tag="t", attrib={"a": "1"}, nsmap=None).attrib == {"a": "1"}
    root = quarnix.fromstring("<r><x/><x/></r>")
    root.append(kid)
    assert root[2] is kid and root.xpath("*[3]")[0] is kid
    ref = weakref.ref(kid)
    del kid
    gc.collect()
    assert ref() is None and root[2].tag == "kid" and root[2].get("cls") == "c"
    # Results dropped and made again stand for the same nodes.
    first = [weakref.ref(e) for e in root.xpath("x")]
    gc.collect()
    assert all(r() is None for r in first)
    again = root.xpath("x")
    assert again == list(root)[:2] and again[0].getparent() is root
