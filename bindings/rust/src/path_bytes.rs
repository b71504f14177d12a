//! Paths as the library's bytes: a path's own bytes on Unix, UTF-8 on
//! Windows (as the library reads and gives the environment there).
use std::borrow::Cow;
use std::path::{Path, PathBuf};

use crate::error::Error;

#[cfg(unix)]
pub(crate) fn bytes_of_path(path: &Path) -> Result<Cow<'_, [u8]>, Error> {
    use std::os::unix::ffi::OsStrExt;
    Ok(Cow::Borrowed(path.as_os_str().as_bytes()))
}

#[cfg(unix)]
pub(crate) fn path_of_bytes(bytes: Vec<u8>) -> Result<PathBuf, Error> {
    use std::os::unix::ffi::OsStringExt;
    Ok(PathBuf::from(std::ffi::OsString::from_vec(bytes)))
}

#[cfg(not(unix))]
pub(crate) fn bytes_of_path(path: &Path) -> Result<Cow<'_, [u8]>, Error> {
    path.to_str().map(|s| Cow::Borrowed(s.as_bytes())).ok_or_else(|| Error::invalid("a path that is not Unicode"))
}

#[cfg(not(unix))]
pub(crate) fn path_of_bytes(bytes: Vec<u8>) -> Result<PathBuf, Error> {
    String::from_utf8(bytes).map(PathBuf::from).map_err(|_| Error::invalid("a result that is not UTF-8"))
}
