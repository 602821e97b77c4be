# Shared fixtures: the module under test comes from PYTHONPATH (the build
# tree when CTest runs the suite).
import os
import pathlib

import pytest

import quarnix

DATA = pathlib.Path(__file__).parent / "data"


@pytest.fixture
def data_dir():
    return DATA


@pytest.fixture
def catalog():
    """A small namespaced document with text, tails, comments and PIs."""
    return quarnix.fromstring(
        b"<?xml version='1.0'?>\n"
        b"<catalog xmlns:m='urn:meta' version='2'>\n"
        b"  <book id='b1' m:lang='en'><title>Dune</title><price>9.5</price></book>\n"
        b"  <!--sold out-->\n"
        b"  <book id='b2'><title>Emma</title><price>4</price></book>\n"
        b"  <?render fast?>\n"
        b"  <m:note>see <b>both</b> books</m:note>\n"
        b"</catalog>\n"
    )


def rss_bytes():
    """Resident set size of this process."""
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
