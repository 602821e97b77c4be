# The GIL is released while the library works: parsing, XPath and
# serialization in one thread leave the interpreter free for others.
import threading
import time

import quarnix

BIG = b"<r>" + b"<item a='1'><v>text</v><w>more text here</w></item>" * 150_000 + b"</r>"


def cpu_of_other_thread_while(work):
    """Runs work() in a thread; returns (thread CPU of work, CPU the calling
    thread got meanwhile by running Python code)."""
    done = threading.Event()
    result = {}

    def run():
        try:
            start = time.thread_time()
            work()
            result["cpu"] = time.thread_time() - start
        finally:
            done.set()

    t = threading.Thread(target=run)
    mine = time.thread_time()
    t.start()
    spins = 0
    while not done.is_set():
        spins += 1
    t.join()
    return result["cpu"], time.thread_time() - mine


def test_two_parsers_run_at_once():
    # With the GIL held during parsing, the spinning thread would get no CPU
    # while the parser runs; released, both threads are charged CPU time
    # for the same stretch.
    for work in (
        lambda: [quarnix.fromstring(BIG) for _ in range(3)],
        lambda: quarnix.tostring(quarnix.fromstring(BIG)),
        lambda: quarnix.parse(BIG).xpath("count(//item[v='text'])"),
    ):
        worker_cpu, spinner_cpu = cpu_of_other_thread_while(work)
        assert spinner_cpu > 0.25 * worker_cpu, (worker_cpu, spinner_cpu)


def test_threads_share_a_document_safely():
    doc = quarnix.parse(BIG)
    root = doc.getroot()
    errors = []

    def reader():
        try:
            for _ in range(3):
                assert doc.xpath("count(//item)") >= 150_000
                # A long child list kept by one evaluation never outlives an edit.
                assert doc.xpath("count(/r/*[position() mod 1 = 0]) = count(/r/node()[self::*])")
                quarnix.tostring(doc)
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=reader) for _ in range(2)]
    for t in threads:
        t.start()
    for i in range(200):  # edits wait for the readers, never race them
        quarnix.SubElement(root, "added").text = str(i)
    for t in threads:
        t.join()
    assert not errors and len(root.findall("added")) == 200
