//! What a call can fail with.
use std::ffi::CStr;
use std::fmt;
use std::io;
use std::os::raw::{c_char, c_void};
use std::ptr;
use std::slice;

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
pub struct Error {
    errno: i32,
    word: Option<Word>,
    message: Option<String>,
    source: Option<io::Error>,
}

struct Word {
    start: usize,
    len: usize,
    reason: Reason,
    text: Vec<u8>,
}

/// The library's message of a failure of `text`, or `None` when it has
/// none (memory ran out).
fn described(text: &[u8], failure: &ffi::tilde_failure, errno: i32) -> Option<String> {
    let mut message = ptr::null_mut();
    let rc = unsafe {
        ffi::tilde_failure_describe(text.as_ptr() as *const c_char, text.len(), failure, errno, &mut message)
    };
    if rc != 0 {
        return None;
    }
    let bytes = unsafe { slice::from_raw_parts(message as *const u8, failure.len + rest_len(message, failure.len)) };
    let shown = String::from_utf8_lossy(bytes).into_owned();
    unsafe { ffi::free(message as *mut c_void) };
    Some(shown)
}

/// The length of the NUL-terminated rest of `message` after its first
/// `skip` bytes, which may hold NULs.
fn rest_len(message: *const c_char, skip: usize) -> usize {
    unsafe { CStr::from_ptr(message.add(skip)) }.to_bytes().len()
}

impl Error {
    pub(crate) fn from_errno(errno: i32) -> Error {
        Error { errno, word: None, message: None, source: None }
    }

    /// An invalid argument, with what is wrong with it.
    pub(crate) fn invalid(message: impl Into<String>) -> Error {
        Error { errno: ffi::EINVAL, word: None, message: Some(message.into()), source: None }
    }

    /// The error of a call on `text` that failed with `errno`: of the word
    /// that `failure` names (none where its reason is 0), with what the user
    /// function failed with (`source`) as its cause.
    pub(crate) fn of_call(errno: i32, failure: &ffi::tilde_failure, text: &[u8], source: Option<io::Error>) -> Error {
        let reason = match Reason::from_c(failure.reason) {
            Some(reason) => reason,
            None => {
                // A user function's failure to which the library gives no
                // word, as its EINVAL and ENOMEM.
                let message =
                    source.as_ref().map(|_| unsafe { c_text(ffi::tilde_failure_message(ffi::TILDE_FAILED_USER_FUNC)) });
                return Error { errno, word: None, message, source };
            }
        };
        // The cause is the user function's own error where it has one.
        let message = described(text, failure, if source.is_some() { 0 } else { errno });
        let text = text[failure.start..failure.start + failure.len].to_vec();
        Error { errno, word: Some(Word { start: failure.start, len: failure.len, reason, text }), message, source }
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

/// A static string of the library's.
unsafe fn c_text(text: *const c_char) -> String {
    CStr::from_ptr(text).to_string_lossy().into_owned()
}

impl fmt::Display for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        match (&self.message, &self.source) {
            (Some(message), Some(source)) => write!(f, "{message}: {source}"),
            (Some(message), None) => f.write_str(message),
            (None, _) => write!(f, "{}", io::Error::from_raw_os_error(self.errno)),
        }
    }
}

/// The word as text, as `fn main() -> Result<(), Box<dyn Error>>` prints
/// it: `Error { word: "~nosuch", reason: UnknownUser, errno: 2 }`.
impl fmt::Debug for Error {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let mut shown = f.debug_struct("Error");
        if let Some(w) = &self.word {
            shown.field("word", &String::from_utf8_lossy(&w.text)).field("reason", &w.reason);
        }
        shown.field("errno", &self.errno);
        if self.word.is_none() {
            if let Some(message) = &self.message {
                shown.field("message", message);
            }
        }
        if let Some(source) = &self.source {
            shown.field("source", source);
        }
        shown.finish()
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
