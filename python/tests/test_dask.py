# The Dask example: an XPath extraction over a generated directory of files
# on a LocalCluster with two worker processes.
import os
import pathlib
import subprocess
import sys

import pytest

EXAMPLE = pathlib.Path(os.environ.get("QUARNIX_SOURCE_DIR", pathlib.Path(__file__).parents[2])) / "examples" / "dask_xpath.py"


def make_files(directory, files=6, records=20):
    for f in range(files):
        body = "".join(
            f"<record id='{f}-{r}' status='{'active' if r % 2 else 'closed'}'><name>n{f}-{r}</name></record>"
            for r in range(records)
        )
        (directory / f"part{f}.xml").write_text(f"<dataset>{body}</dataset>")
    (directory / "notes.txt").write_text("not matched by the pattern")


def test_dask_example_runs_on_two_workers(tmp_path):
    pytest.importorskip("dask.distributed")
    make_files(tmp_path)
    out = subprocess.run(
        [sys.executable, str(EXAMPLE), str(tmp_path), "//record[@status='active']/name",
         "--workers", "2", "--limit", "3"],
        capture_output=True, text=True, timeout=300, env=dict(os.environ),
    )
    assert out.returncode == 0, out.stderr
    lines = out.stdout.strip().splitlines()
    assert lines[-1] == "results: 60"
    assert lines[0].endswith("part0.xml[0]: n0-1")


def test_extract_file_records(tmp_path):
    pytest.importorskip("dask")
    sys.path.insert(0, str(EXAMPLE.parent))
    try:
        import dask_xpath
    finally:
        sys.path.pop(0)
    make_files(tmp_path, files=1, records=3)
    path = tmp_path / "part0.xml"
    assert dask_xpath.extract_file(path, "count(//record)") == [{"file": str(path), "index": 0, "value": 3.0}]
    bag = dask_xpath.xpath_bag(tmp_path, "//record/@id")
    assert [r["value"] for r in bag.compute(scheduler="sync")] == ["0-0", "0-1", "0-2"]
