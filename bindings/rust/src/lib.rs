//! Tilde expansion and contraction with the rules of the marvesk library,
//! which this crate builds from its sources and links statically: `~`,
//! `~/path`, `~user` and named directories inside any text, shell quoting,
//! the home from the source you choose, contraction of every path of a
//! text, and Windows' rules.
//!
//! Texts are bytes (`&[u8]` in, `Vec<u8>` out), as paths are on Unix;
//! [`Context::expand_path`] and [`Context::contract_path`] take and give
//! paths. A [`Context`] is made once by its builder and may then be shared
//! by threads.
//!
//! ```
//! let ctx = marvesk::Context::builder()
//!     .home("/home/u")
//!     .named_dir("proj", "/srv/p")
//!     .home_aliases(["/data/home/u"])
//!     .prefixes(marvesk::PATH_LIST_PREFIXES)
//!     .suffixes(marvesk::PATH_LIST_SUFFIXES)
//!     .build()?;
//! assert_eq!(ctx.expand(b"PATH=~/bin:~proj/bin")?, b"PATH=/home/u/bin:/srv/p/bin");
//! assert_eq!(ctx.contract(b"/data/home/u/src")?, b"~/src");
//! # Ok::<(), marvesk::Error>(())
//! ```
#![deny(missing_docs)]

mod context;
mod error;
mod ffi;
mod path_bytes;

use std::path::{Path, PathBuf};
use std::sync::Mutex;

pub use context::{Completion, Context, ContextBuilder, Home, HomeSource, Rules, Span};
pub use error::{Error, Reason};

/// Prefixes for texts that list paths, such as `PATH=~/bin:~/sbin`: words
/// also start after `=` and `:`.
pub const PATH_LIST_PREFIXES: &[&str] = &[" ~", "\t~", "=~", ":~"];

/// Suffixes for texts that list paths: words also end before `:`.
pub const PATH_LIST_SUFFIXES: &[&str] = &[" ", "\n", ":"];

/// Prefixes for free text, such as a log's lines: words and paths also
/// start after quotes, opening brackets, `=` and `,`.
pub const FREE_TEXT_PREFIXES: &[&str] = &[" ~", "\t~", "\n~", "\"~", "'~", "`~", "(~", "[~", "{~", "<~", "=~", ",~"];

/// Suffixes for free text: words and paths end before a space, a tab, a
/// newline, quotes, closing brackets and `,` (not `:`, which Windows paths
/// hold).
pub const FREE_TEXT_SUFFIXES: &[&str] = &[" ", "\t", "\n", "\"", "'", "`", ")", "]", "}", ">", ","];

/// The context of [`expand_path`] and [`contract_path`]: the defaults,
/// made at the first call and kept for the process.
fn shared() -> Result<&'static Context, Error> {
    static SHARED: Mutex<Option<&'static Context>> = Mutex::new(None);
    let mut slot = SHARED.lock().unwrap_or_else(|poisoned| poisoned.into_inner());
    if let Some(context) = *slot {
        return Ok(context);
    }
    let made: &'static Context = Box::leak(Box::new(Context::builder().build()?));
    *slot = Some(made);
    Ok(made)
}

/// The path with its leading `~` or `~user` expanded, by a shared default
/// context (`HOME`, else the user database, for `~`).
///
/// ```
/// std::env::set_var("HOME", "/home/u");
/// assert_eq!(marvesk::expand_path("~/x")?, std::path::Path::new("/home/u/x"));
/// # Ok::<(), marvesk::Error>(())
/// ```
pub fn expand_path(path: impl AsRef<Path>) -> Result<PathBuf, Error> {
    shared()?.expand_path(path)
}

/// The path with the home it begins with written as `~`, on whole
/// components, by the same context.
///
/// ```
/// std::env::set_var("HOME", "/home/u");
/// assert_eq!(marvesk::contract_path("/home/u/x")?, std::path::Path::new("~/x"));
/// assert_eq!(marvesk::contract_path("/home/u2/x")?, std::path::Path::new("/home/u2/x"));
/// # Ok::<(), marvesk::Error>(())
/// ```
pub fn contract_path(path: impl AsRef<Path>) -> Result<PathBuf, Error> {
    shared()?.contract_path(path)
}

#[cfg(test)]
mod tests {
    use std::ffi::CStr;
    use std::os::raw::c_char;

    // The crate's copies of the library's tables, against the library's own.
    fn table(entries: &[*const c_char]) -> Vec<&'static str> {
        let end = entries.iter().position(|e| e.is_null()).expect("a NULL-terminated table");
        entries[..end].iter().map(|&e| unsafe { CStr::from_ptr(e) }.to_str().unwrap()).collect()
    }

    #[test]
    fn path_list_tables_are_the_librarys() {
        assert_eq!(table(unsafe { &crate::ffi::tilde_path_list_prefixes }), crate::PATH_LIST_PREFIXES);
        assert_eq!(table(unsafe { &crate::ffi::tilde_path_list_suffixes }), crate::PATH_LIST_SUFFIXES);
        assert_eq!(table(unsafe { &crate::ffi::tilde_free_text_prefixes }), crate::FREE_TEXT_PREFIXES);
        assert_eq!(table(unsafe { &crate::ffi::tilde_free_text_suffixes }), crate::FREE_TEXT_SUFFIXES);
    }
}
