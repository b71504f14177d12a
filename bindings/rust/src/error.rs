//! What a call can fail with.
use std::fmt;
use std::io;

use crate::ffi;

/// Why a tilde word could not be expanded.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum Reason {
    /// Under `strict`: nothing knows the NAME of `~NAME`.
    UnknownUser,
    /// Under `strict`: no source gives a home for `~`.
    NoHome,
    /// The user database's lookup failed, or its record was too large.
    Lookup,
    /// The user function returned an error or panicked.
    UserFunc,
}

impl Reason {
    pub(crate) fn from_c(reason: i32) -> Option<Reason> {
        match reason {
            ffi::TILDE_FAILED_UNKNOWN_USER => Some(Reason::UnknownUser),
            ffi::TILDE_FAILED_NO_HOME => Some(Reason::NoHome),
            ffi::TILDE_FAILED_LOOKUP => Some(Reason::Lookup),
            ffi::TILDE_FAILED_USER_FUNC => Some(Reason::UserFunc),
            _ => None,
        }
    }

    fn explained(self) -> &'static str {
        match self {
            Reason::UnknownUser => "no such user",
            Reason::NoHome => "no home directory",
            Reason::Lookup => "the user database failed",
            Reason::UserFunc => "the user function failed",
        }
    }
}

/// A failed call: the errno value, and for a word that could not be
/// expanded its place in the text (bytes), the reason and the word itself.
///
/// ```
/// let ctx = marvesk::Context::builder().strict(true).user_database(false).build()?;
/// let e = ctx.expand(b"a ~zz9/x b").unwrap_err();
/// assert_eq!(e.to_string(), "~zz9: no such user");
/// assert_eq!((e.start(), e.len(), e.word()), (Some(2), Some(4), Some(&b"~zz9"[..])));
/// assert_eq!(e.reason(), Some(marvesk::Reason::UnknownUser));
/// assert_eq!(std::io::Error::from(e).kind(), std::io::ErrorKind::NotFound);
/// # Ok::<(), marvesk::Error>(())
/// ```
#[derive(Debug)]
pub struct Error {
    errno: i32,
    word: Option<Word>,
    message: Option<String>,
    source: Option<io::Error>,
}

#[derive(Debug)]
struct Word {
    start: usize,
    len: usize,
    reason: Reason,
    text: Vec<u8>,
}

impl Error {
    pub(crate) fn from_errno(errno: i32) -> Error {
        Error { errno, word: None, message: None, source: None }
    }

    /// An invalid argument, with what is wrong with it.
    pub(crate) fn invalid(message: impl Into<String>) -> Error {
        Error { errno: ffi::EINVAL, word: None, message: Some(message.into()), source: None }
    }

    /// The error of a word of `text` that `failure` names, of what the user
    /// function gave (`source`), or of `errno` alone.
    pub(crate) fn of_call(errno: i32, failure: &ffi::tilde_failure, text: &[u8], source: Option<io::Error>) -> Error {
        let word = Reason::from_c(failure.reason).map(|reason| Word {
            start: failure.start,
            len: failure.len,
            reason,
            text: text[failure.start..failure.start + failure.len].to_vec(),
        });
        Error { errno, word, message: None, source }
    }

    /// The errno value (`ENOENT` for a word that `strict` refuses).
    pub fn errno(&self) -> i32 {
        self.errno
    }

    /// Where the word that failed starts in the text, in bytes.
    pub fn start(&self) -> Option<usize> {
        self.word.as_ref().map(|w| w.start)
    }

    /// The length of the word that failed, in bytes (its tilde-prefix for
    /// `expand_word`).
    pub fn len(&self) -> Option<usize> {
        self.word.as_ref().map(|w| w.len)
    }

    /// Whether no word is known: the failure belongs to the call.
    pub fn is_empty(&self) -> bool {
        self.word.is_none()
    }

    /// Why the word failed.
    pub fn reason(&self) -> Option<Reason> {
        self.word.as_ref().map(|w| w.reason)
    }

    /// The word that failed.
    pub fn word(&self) -> Option<&[u8]> {
        self.word.as_ref().map(|w| w.text.as_slice())
    }
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let os = io::Error::from_raw_os_error(self.errno);
        match (&self.word, &self.message) {
            (Some(w), _) => {
                write!(f, "{}: {}", String::from_utf8_lossy(&w.text), w.reason.explained())?;
                match (&self.source, w.reason) {
                    (Some(source), _) => write!(f, ": {source}"),
                    (None, Reason::Lookup) => write!(f, ": {os}"),
                    _ => Ok(()),
                }
            }
            (None, Some(message)) => f.write_str(message),
            (None, None) => write!(f, "{os}"),
        }
    }
}

impl std::error::Error for Error {
    fn source(&self) -> Option<&(dyn std::error::Error + 'static)> {
        self.source.as_ref().map(|e| e as &(dyn std::error::Error + 'static))
    }
}

impl From<Error> for io::Error {
    /// An error of the errno value's kind that carries this one.
    fn from(error: Error) -> io::Error {
        let kind = io::Error::from_raw_os_error(error.errno).kind();
        io::Error::new(kind, error)
    }
}
