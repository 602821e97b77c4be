# Incremental parsing: events, tag filters, errors, and flat memory on a
# stream far larger than what it keeps.
import io

import pytest

import quarnix
from conftest import rss_bytes


class RecordStream(io.RawIOBase):
    """A document of `count` records made as it is read (nothing on disk)."""

    def __init__(self, count):
        self.count = count
        self.made = 0
        self.pending = b"<?xml version='1.0'?>\n<dataset>\n"
        self.ended = False

    def readable(self):
        return True

    def read(self, size=-1):
        while len(self.pending) < size and not self.ended:
            batch = []
            for _ in range(min(1000, self.count - self.made)):
                self.made += 1
                batch.append(
                    b"  <record id='%d'>\n    <name>Name %d</name>\n    <amount>%d.50</amount>\n"
                    b"    <note>%s</note>\n  </record>\n" % (self.made, self.made, self.made % 997, b"x" * 60)
                )
            if not batch:
                batch.append(b"</dataset>\n")
                self.ended = True
            self.pending += b"".join(batch)
        out, self.pending = self.pending[:size], self.pending[size:]
        return out


def test_events_and_order():
    src = b"<r><!--c--><a x='1'><b>t</b></a><?p d?></r>"
    events = [(ev, el.tag if isinstance(el.tag, str) else el.tag.__name__)
              for ev, el in quarnix.iterparse(src, events=("start", "end", "comment", "pi"))]
    assert events == [
        ("start", "r"), ("comment", "Comment"), ("start", "a"), ("start", "b"),
        ("end", "b"), ("end", "a"), ("pi", "ProcessingInstruction"), ("end", "r"),
    ]


def test_end_elements_are_complete_and_root_is_kept(tmp_path):
    path = tmp_path / "s.xml"
    path.write_bytes(b"<r xmlns='urn:r'><i n='1'>a<s/>b</i><i n='2'/><j/></r>")
    it = quarnix.iterparse(str(path), tag="{urn:r}i")
    got = [(el.get("n"), el.text, len(el)) for _, el in it]
    assert got == [("1", "a", 1), ("2", None, 0)]
    assert it.root.tag == "{urn:r}r" and len(it.root) == 3


def test_classic_root_clear_pattern():
    # Clearing the root on every end event (the root held from its start
    # event) must not disturb elements the parser has still open.
    count = 0
    root = None
    for ev, el in quarnix.iterparse(RecordStream(5000), events=("start", "end")):
        if ev == "start" and root is None:
            root = el
        elif ev == "end" and el.tag == "record":
            assert el.findtext("name") == "Name %s" % el.get("id")
            count += 1
            root.clear()
    assert count == 5000


def test_malformed_stream_raises_after_the_good_part():
    seen = []
    with pytest.raises(quarnix.XMLSyntaxError) as info:
        for _, el in quarnix.iterparse(b"<r><a>1</a><b>2</c></r>"):
            seen.append(el.tag)
    assert seen == ["a"] and info.value.lineno == 1


def test_bad_arguments():
    with pytest.raises(ValueError):
        quarnix.iterparse(b"<r/>", events=("begin",))
    with pytest.raises(FileNotFoundError):
        quarnix.iterparse("/nonexistent.xml")


def test_memory_stays_flat_on_a_200mb_stream():
    # About 200 MB of records; each is cleared after use, as a caller would.
    stream = RecordStream(1_500_000)
    baseline = None
    total = 0
    for n, (_, record) in enumerate(quarnix.iterparse(stream, tag="record"), 1):
        total += int(record.get("id"))
        record.clear()
        if n == 100_000:
            baseline = rss_bytes()
    assert n == 1_500_000 and total == n * (n + 1) // 2
    assert stream.made == n
    assert rss_bytes() - baseline < 32 * 1024 * 1024
