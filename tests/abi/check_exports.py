#!/usr/bin/env python3
"""Compares the symbols libquarnix.so exports with the public declarations.

Every name declared with QUARNIX_API in include/quarnix/*.h must be exported,
nothing else may be, and the library must not need the C++ runtime
(operator new/delete, exceptions, guarded statics)."""
import glob, os, re, subprocess, sys

lib, incdir, cc = sys.argv[1], sys.argv[2], sys.argv[3]

# Preprocess every header with the export macro turned into a marker.
src = "".join('#include <quarnix/%s>\n' % os.path.basename(h)
              for h in sorted(glob.glob(os.path.join(incdir, "quarnix", "*.h"))))
pre = subprocess.run([cc, "-E", "-P", "-x", "c", "-I", incdir,
                      "-DQUARNIX_API=__qx_export_marker__", "-"],
                     input=src, capture_output=True, text=True, check=True).stdout

declared = set()
for m in re.finditer(r"__qx_export_marker__([^;{]*)", pre):
    decl = m.group(1)
    fp = re.search(r"\(\s*\*\s*(\w+)\s*\)\s*\(", decl)
    if fp:
        declared.add(fp.group(1))
        continue
    if "(" in decl:
        head = decl.split("(", 1)[0]
    else:
        head = decl.split("[", 1)[0]
    names = re.findall(r"\w+", head)
    if names:
        declared.add(names[-1])

nm = subprocess.run(["nm", "-D", "--defined-only", lib],
                    capture_output=True, text=True, check=True).stdout
exported = set()
for line in nm.splitlines():
    parts = line.split()
    if len(parts) >= 3 and parts[1] not in ("A",):
        exported.add(parts[2].split("@")[0])

undef = subprocess.run(["nm", "-D", "--undefined-only", lib],
                       capture_output=True, text=True, check=True).stdout
cxx_runtime = [l.split()[-1] for l in undef.splitlines()
               if re.search(r"_Znw|_Zna|_Zdl|_Zda|__cxa_throw|__cxa_guard|__gxx_personality", l)]

ok = True
missing = sorted(declared - exported)
extra = sorted(exported - declared)
if missing:
    ok = False
    print("declared but not exported:\n  " + "\n  ".join(missing))
if extra:
    ok = False
    print("exported but not declared:\n  " + "\n  ".join(extra))
if cxx_runtime:
    ok = False
    print("needs the C++ runtime:\n  " + "\n  ".join(cxx_runtime))
print("%d declared, %d exported" % (len(declared), len(exported)))
sys.exit(0 if ok else 1)
