"""Tilde expansion and contraction with marvesk's rules.

A Context says what tilde words mean (the home, named directories, a user
function, the user database) and where they are (its tables of prefixes
and suffixes); it is set once and may be shared by threads. Every text may
be str or bytes, and a result has the type of its text: str goes through
the file system's encoding with surrogateescape, as os.fsencode and
os.fsdecode do, so any byte survives; positions count the text's own
characters (of a str) or bytes.

    >>> import marvesk
    >>> ctx = marvesk.Context(home="/home/u", named_dirs={"proj": "/srv/p"})
    >>> ctx.expand("cd ~/src ~proj")
    'cd /home/u/src /srv/p'
    >>> ctx.contract_text("ls /home/u/a /srv/p/b")
    'ls ~/a ~proj/b'

Failures to expand a word (under strict=True, or a failed lookup) raise
ExpansionError, an OSError with errno, start, length, reason (a Reason)
and word, which is also the OSError subclass of its errno
(FileNotFoundError for a word that strict refuses); str() of it is the
library's message ("~zz9: no such user"). Bad arguments raise ValueError
or TypeError; an exception of a user_func propagates as it is. A str that
its own bytes do not give back (a lone surrogate) comes back with its own
characters outside the words.
"""
from ._errors import ExpansionError
from ._marvesk import (FREE_TEXT_PREFIXES, FREE_TEXT_SUFFIXES, PATH_LIST_PREFIXES,
                       PATH_LIST_SUFFIXES, Context, HomeSource, Reason, Span)

__version__ = "1.2.0"
__all__ = ["Context", "ExpansionError", "HomeSource", "Reason", "Span", "PATH_LIST_PREFIXES",
           "PATH_LIST_SUFFIXES", "FREE_TEXT_PREFIXES", "FREE_TEXT_SUFFIXES", "expanduser",
           "contractuser"]

_default = Context()


def expanduser(path):
    """The path with its leading ~ or ~user expanded, as one word, through
    a shared default context: HOME, else the user database, for ~."""
    return _default.expand_word(path)


def contractuser(path):
    """The path with the home it begins with written as ~, through the same
    context: the reverse of expanduser."""
    return _default.contract(path)
