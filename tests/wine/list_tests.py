"""Prints the id of every Wine test method, one per line, for CTest to run
each on its own: module.Class_arch.test_name."""
import importlib
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
import winehelp  # noqa: E402  (after the path is set)

loader = unittest.TestLoader()
for path in sorted(sys.argv[1:]):
    name = os.path.splitext(os.path.basename(path))[0]
    module = importlib.import_module(name)
    for attr in sorted(vars(module)):
        cls = getattr(module, attr)
        # The classes made for each stub, and plain test cases (host checks).
        if isinstance(cls, type) and issubclass(cls, unittest.TestCase) and \
                (getattr(cls, "ARCH", None) or not issubclass(cls, winehelp.WineTestCase)):
            for method in loader.getTestCaseNames(cls):
                print("%s.%s.%s" % (name, attr, method))
