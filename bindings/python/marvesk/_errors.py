"""ExpansionError, and the class of it for each errno value, which is also
the OSError subclass that the value maps to (FileNotFoundError for ENOENT,
PermissionError for EACCES, ...)."""


class ExpansionError(OSError):
    """A tilde word that could not be expanded: an OSError with errno,
    strerror (the library's message, which str() gives: "~zz9: no such
    user"), filename and word (the word), and start, length and reason (a
    Reason)."""

    def __str__(self):
        return str(self.strerror)


_classes = {}


def error_class(errno):
    """The ExpansionError of errno value `errno`."""
    found = _classes.get(errno)
    if found is None:
        base = type(OSError(errno, ""))
        found = ExpansionError
        if base is not OSError:
            found = type("ExpansionError", (ExpansionError, base),
                         {"__module__": ExpansionError.__module__, "__doc__": ExpansionError.__doc__})
        _classes[errno] = found
    return found
