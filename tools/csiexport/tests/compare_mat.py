#!/usr/bin/env python3
"""Reads a MAT file with SciPy and a NumPy archive with NumPy and checks that
they hold the same arrays: the same names, element types and values, and the
shape MATLAB gives an array (a vector of N is N x 1, the peer address a
string). Prints every difference; exit status 1 if there was any.

    compare_mat.py ARCHIVE.npz FILE.mat
"""
import sys

import numpy
import scipy.io


def matlab_shape(shape):
    return tuple(shape) + (1,) * (2 - len(shape))


def main(npz_path, mat_path):
    problems = []
    npz = numpy.load(npz_path)
    mat = scipy.io.loadmat(mat_path, mat_dtype=False, chars_as_strings=True)
    mat_names = {name for name in mat if not name.startswith("__")}
    if mat_names != set(npz.files):
        problems.append(f"names differ: only in the archive {sorted(set(npz.files) - mat_names)}, "
                        f"only in the MAT file {sorted(mat_names - set(npz.files))}")
    for name in sorted(set(npz.files) & mat_names):
        a, m = npz[name], mat[name]
        if a.dtype.kind == "U":
            if m.dtype.kind != "U" or m.shape != (1,) or str(m[0]) != str(a):
                problems.append(f"{name}: {m!r} is not the string {str(a)!r}")
            continue
        if m.dtype != a.dtype:
            problems.append(f"{name}: type {m.dtype}, the archive's {a.dtype}")
        if m.shape != matlab_shape(a.shape):
            problems.append(f"{name}: shape {m.shape}, the archive's {a.shape}")
            continue
        if not numpy.array_equal(m.reshape(a.shape), a, equal_nan=a.dtype.kind in "fc"):
            problems.append(f"{name}: values differ")
    for p in problems:
        print(p)
    print(f"{len(npz.files)} arrays compared, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
