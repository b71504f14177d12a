import enum
import os
from typing import Callable, List, Literal, Mapping, NamedTuple, Optional, Sequence, Tuple, TypeVar, Union

__version__: str

_Text = TypeVar("_Text", str, bytes)
_Str = Union[str, bytes]
_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

PATH_LIST_PREFIXES: Tuple[str, ...]
PATH_LIST_SUFFIXES: Tuple[str, ...]
FREE_TEXT_PREFIXES: Tuple[str, ...]
FREE_TEXT_SUFFIXES: Tuple[str, ...]

class HomeSource(enum.IntEnum):
    CONTEXT = 0
    VARIABLE = 1
    EFFECTIVE_USER = 2
    REAL_USER = 3
    SUDO_USER = 4
    PROFILE = 5
    DRIVE_AND_PATH = 6

class Reason(enum.IntEnum):
    UNKNOWN_USER = 1
    NO_HOME = 2
    LOOKUP = 3
    USER_FUNC = 4

class Span(Tuple[int, int, int, int]):
    @property
    def text_start(self) -> int: ...
    @property
    def text_len(self) -> int: ...
    @property
    def result_start(self) -> int: ...
    @property
    def result_len(self) -> int: ...

class ExpansionError(OSError):
    filename: Union[str, bytes]
    strerror: str
    start: int
    length: int
    reason: Reason
    word: Union[str, bytes]

class Context:
    def __init__(
        self,
        home: Optional[_Path] = ...,
        named_dirs: Optional[Mapping[_Str, _Path]] = ...,
        strict: bool = ...,
        user_database: bool = ...,
        remember_users: bool = ...,
        shell_quotes: bool = ...,
        prefixes: Optional[Sequence[_Str]] = ...,
        suffixes: Optional[Sequence[_Str]] = ...,
        user_func: Optional[Callable[[str], Optional[_Path]]] = ...,
        home_sources: Optional[Sequence[Union[HomeSource, str]]] = ...,
        home_aliases: Optional[Sequence[_Path]] = ...,
        resolve_home: bool = ...,
        user_table: Optional[_Str] = ...,
        rules: Optional[Literal["posix", "windows"]] = ...,
    ) -> None: ...
    def expand(self, text: _Text) -> _Text: ...
    def expand_word(self, word: "Union[_Text, os.PathLike[_Text]]") -> _Text: ...
    def contract(self, path: "Union[_Text, os.PathLike[_Text]]") -> _Text: ...
    def contract_text(self, text: _Text) -> _Text: ...
    def expand_spans(self, text: _Text) -> Tuple[_Text, List[Span]]: ...
    def complete(self, prefix: _Text, max: int = ...) -> List[_Text]: ...
    def complete_at(self, text: _Text, cursor: int, max: int = ...) -> Tuple[int, int, List[_Text]]: ...
    def home(self) -> Optional[Tuple[str, HomeSource]]: ...

def expanduser(path: "Union[_Text, os.PathLike[_Text]]") -> _Text: ...
def contractuser(path: "Union[_Text, os.PathLike[_Text]]") -> _Text: ...
