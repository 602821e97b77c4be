#!/usr/bin/env python3
"""Runs one XPath extraction over a directory of XML files with Dask.

Each file is parsed and queried on a worker; the results come back as a
Dask bag of records {"file", "index", "value"} (or a Dask DataFrame with
--dataframe, which needs pandas). Without --scheduler a LocalCluster of
worker processes is started here; with it, any Dask cluster does the work.

    python3 examples/dask_xpath.py DIR "//record[@status='active']/name" --workers 2
"""
import argparse
import pathlib

import dask.bag as db
from dask.distributed import Client, LocalCluster


def extract_file(path, expr, namespaces=None):
    """The XPath results of one file as plain, picklable records."""
    import quarnix  # imported on the worker

    doc = quarnix.parse(path)
    result = doc.xpath(expr, namespaces=namespaces)
    if not isinstance(result, list):
        result = [result]
    records = []
    for i, value in enumerate(result):
        if isinstance(value, quarnix.Element):
            value = "".join(value.itertext())
        elif isinstance(value, tuple):  # a namespace node
            value = value[1]
        records.append({"file": str(path), "index": i, "value": value})
    return records


def xpath_bag(directory, expr, pattern="*.xml", namespaces=None, partition_size=8):
    """A Dask bag with the results of expr over every matching file."""
    files = sorted(str(p) for p in pathlib.Path(directory).rglob(pattern))
    if not files:
        return db.from_sequence([], npartitions=1)
    npartitions = max(1, (len(files) + partition_size - 1) // partition_size)
    paths = db.from_sequence(files, npartitions=npartitions)
    return paths.map(extract_file, expr, namespaces).flatten()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("directory")
    parser.add_argument("xpath")
    parser.add_argument("--pattern", default="*.xml", help="file name pattern (default *.xml)")
    parser.add_argument("--workers", type=int, default=2, help="local worker processes")
    parser.add_argument("--scheduler", help="address of an existing Dask scheduler")
    parser.add_argument("--dataframe", action="store_true", help="return a Dask DataFrame")
    parser.add_argument("--limit", type=int, default=10, help="results to print")
    args = parser.parse_args(argv)

    if args.scheduler:
        client = Client(args.scheduler)
        cluster = None
    else:
        cluster = LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                               dashboard_address=None)
        client = Client(cluster)
    try:
        bag = xpath_bag(args.directory, args.xpath, args.pattern)
        if args.dataframe:
            frame = bag.to_dataframe(meta={"file": str, "index": int, "value": object})
            print(frame.head(args.limit, npartitions=-1))
            print("results:", len(frame))
        else:
            results = bag.compute()
            for r in results[: args.limit]:
                print(f"{r['file']}[{r['index']}]: {r['value']}")
            print("results:", len(results))
    finally:
        client.close()
        if cluster is not None:
            cluster.close()


if __name__ == "__main__":
    main()
