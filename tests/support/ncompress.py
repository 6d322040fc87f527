"""The `compress` program (Debian package ncompress), the independent LZW oracle of the tests.
Every test that needs it goes through compress_program(), so that a machine without it fails
those tests with one clear message instead of a bare FileNotFoundError or a silent skip."""
import shutil

PACKAGE = "ncompress"


class MissingOracle(AssertionError):
    """Raised where a test needs the program and it is not installed (a test failure)."""


def compress_program(name="compress"):
    """Absolute path of `compress` (or of `uncompress`); MissingOracle when absent."""
    path = shutil.which(name)
    if path is None:
        raise MissingOracle("the LZW oracle program '%s' is not installed: install the Debian "
                            "package %s (scripts/test-all does)" % (name, PACKAGE))
    return path
