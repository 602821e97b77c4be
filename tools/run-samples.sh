#!/bin/sh
# What `make run` shows: the tool at work on the bundled samples.
tool=$1
set -x
"$tool" --version
"$tool" features
