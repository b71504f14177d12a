//! A context of the library, made by a builder and then only read.
use std::cell::RefCell;
use std::ffi::CString;
use std::fmt;
use std::io;
use std::os::raw::{c_char, c_int, c_uint, c_void};
use std::panic::{self, AssertUnwindSafe};
use std::path::{Path, PathBuf};
use std::ptr::{self, NonNull};
use std::slice;

use crate::error::Error;
use crate::ffi;
use crate::path_bytes::{bytes_of_path, path_of_bytes};

/// Where the home of `~` may come from, for [`ContextBuilder::home_sources`].
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
#[non_exhaustive]
pub enum HomeSource {
    /// The context's own home ([`ContextBuilder::home`]), always asked first.
    Context = 0,
    /// `HOME`, when set and not empty.
    Variable = 1,
    /// The effective user's record in the user database.
    EffectiveUser = 2,
    /// The real user's record.
    RealUser = 3,
    /// The record of the user `SUDO_USER` names, while the effective user is root.
    SudoUser = 4,
    /// `USERPROFILE`, when set and not empty.
    Profile = 5,
    /// `HOMEDRIVE` followed by `HOMEPATH`, when both are set and not empty.
    DriveAndPath = 6,
}

impl HomeSource {
    fn from_c(source: c_int) -> HomeSource {
        match source {
            1 => HomeSource::Variable,
            2 => HomeSource::EffectiveUser,
            3 => HomeSource::RealUser,
            4 => HomeSource::SudoUser,
            5 => HomeSource::Profile,
            6 => HomeSource::DriveAndPath,
            _ => HomeSource::Context,
        }
    }
}

/// The rules a context's paths follow, for [`ContextBuilder::rules`]: a
/// context has its platform's, and may take either on any platform.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub enum Rules {
    /// `/` alone separates, case counts, the home comes from `HOME`, then the
    /// user database.
    Posix = ffi::TILDE_RULES_POSIX as isize,
    /// `\` separates as `/` does, the home comes from `USERPROFILE`, then
    /// `HOMEDRIVE` and `HOMEPATH`, contraction ignores ASCII case, and this
    /// machine's user database is not asked (but on Windows).
    Windows = ffi::TILDE_RULES_WINDOWS as isize,
}

/// A tilde word that expansion changed: its place in the text and that of
/// what stands for it in the result, in bytes.
#[derive(Clone, Copy, Debug, PartialEq, Eq, Hash)]
pub struct Span {
    /// Where the word starts in the text.
    pub text_start: usize,
    /// The word's length.
    pub text_len: usize,
    /// Where what stands for it starts in the result.
    pub result_start: usize,
    /// Its length.
    pub result_len: usize,
}

/// The `~NAME` word at a cursor and the names that complete it
/// ([`Context::complete_at`]): outside such a word, `word_start` is the
/// cursor, `word_len` 0 and `names` empty.
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Completion {
    /// Where the `~NAME` part of the word starts.
    pub word_start: usize,
    /// Its length.
    pub word_len: usize,
    /// The names that complete the NAME bytes before the cursor, sorted.
    pub names: Vec<Vec<u8>>,
}

/// The home that `~` takes and where it came from ([`Context::home`]).
#[derive(Clone, Debug, PartialEq, Eq)]
pub struct Home {
    /// The home, as its source gives it (trailing slashes kept).
    pub path: PathBuf,
    /// Where it came from.
    pub source: HomeSource,
}

/// A user function: the directory of a user name (`Ok(None)`: unknown to
/// it), or an error that ends the expansion.
type UserFunc = dyn Fn(&[u8]) -> Result<Option<Vec<u8>>, io::Error> + Send + Sync;

thread_local! {
    // What the user function failed with during this thread's call, kept
    // while it crosses the library's frames.
    static PENDING: RefCell<Option<io::Error>> = const { RefCell::new(None) };
}

/// What tilde words mean (the home, named directories, a user function,
/// the user database) and where they are (the tables of prefixes and
/// suffixes). Made once by [`Context::builder`]; any number of threads may
/// then use it at once.
///
/// ```
/// let ctx = marvesk::Context::builder()
///     .home("/home/u")
///     .named_dir("proj", "/srv/p")
///     .build()?;
/// assert_eq!(ctx.expand(b"cd ~/src ~proj")?, b"cd /home/u/src /srv/p");
/// assert_eq!(ctx.contract_text(b"ls /home/u/a /srv/p/b")?, b"ls ~/a ~proj/b");
/// # Ok::<(), marvesk::Error>(())
/// ```
pub struct Context {
    raw: NonNull<ffi::tilde_context>,
    // Boxed twice: the library holds a thin pointer to the inner box.
    _user_func: Option<Box<Box<UserFunc>>>,
}

/// The flags as the library reads them back, and whether a user function
/// answers.
impl fmt::Debug for Context {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        let flags = unsafe { ffi::tilde_context_flags(self.raw.as_ptr()) };
        f.debug_struct("Context")
            .field("strict", &(flags & ffi::TILDE_STRICT != 0))
            .field("user_database", &(flags & ffi::TILDE_NO_USER_DATABASE == 0))
            .field("remember_users", &(flags & ffi::TILDE_REMEMBER_USERS != 0))
            .field("shell_quotes", &(flags & ffi::TILDE_SHELL_QUOTES != 0))
            .field("resolve_home", &(flags & ffi::TILDE_RESOLVE_HOME != 0))
            .field("user_func", &self._user_func.is_some())
            .finish_non_exhaustive()
    }
}

// The library lets threads share a context once it is set up, and the
// builder is the only code that sets one up; the user function is Send
// and Sync.
unsafe impl Send for Context {}
unsafe impl Sync for Context {}

impl Drop for Context {
    fn drop(&mut self) {
        unsafe { ffi::tilde_context_free(self.raw.as_ptr()) }
    }
}

/// A block of the library's as bytes of Rust's, the block released.
unsafe fn take_block(block: *mut c_char, len: usize) -> Vec<u8> {
    let bytes = if block.is_null() { Vec::new() } else { slice::from_raw_parts(block as *const u8, len).to_vec() };
    ffi::free(block as *mut c_void);
    bytes
}

/// A table of names from the library (`count` strings in one block).
unsafe fn take_names(names: *mut *mut c_char, count: usize) -> Vec<Vec<u8>> {
    let list = (0..count).map(|i| std::ffi::CStr::from_ptr(*names.add(i)).to_bytes().to_vec()).collect();
    ffi::free(names as *mut c_void);
    list
}

/// The error of a failed call on `text`, with what the user function
/// failed with during it.
fn call_error(rc: c_int, failure: &ffi::tilde_failure, text: &[u8]) -> Error {
    let source = PENDING.with(|p| p.borrow_mut().take());
    Error::of_call(rc, failure, text, source)
}

type TextCall =
    unsafe extern "C" fn(*const ffi::tilde_context, *const c_char, usize, *mut *mut c_char, *mut usize) -> c_int;

impl Context {
    /// A builder of a context: the default tables, no home of its own, the
    /// user database, no flags.
    pub fn builder() -> ContextBuilder {
        ContextBuilder::default()
    }

    /// One of the calls that make a text of another.
    fn text_call(&self, call: TextCall, text: &[u8]) -> Result<Vec<u8>, Error> {
        let mut result = ptr::null_mut();
        let mut len = 0;
        let rc = unsafe { call(self.raw.as_ptr(), text.as_ptr() as *const c_char, text.len(), &mut result, &mut len) };
        if rc != 0 {
            return Err(call_error(rc, &ffi::tilde_failure::default(), text));
        }
        Ok(unsafe { take_block(result, len) })
    }

    fn reported(&self, text: &[u8], spans: Option<&mut Vec<Span>>) -> Result<Vec<u8>, Error> {
        let (mut result, mut len) = (ptr::null_mut(), 0);
        let (mut block, mut count) = (ptr::null_mut::<ffi::tilde_span>(), 0usize);
        let mut failure = ffi::tilde_failure::default();
        let wanted = spans.is_some();
        let rc = unsafe {
            ffi::tilde_context_expand_report(
                self.raw.as_ptr(),
                text.as_ptr() as *const c_char,
                text.len(),
                &mut result,
                &mut len,
                if wanted { &mut block } else { ptr::null_mut() },
                if wanted { &mut count } else { ptr::null_mut() },
                &mut failure,
            )
        };
        if rc != 0 {
            return Err(call_error(rc, &failure, text));
        }
        if let Some(list) = spans {
            if !block.is_null() {
                let found = unsafe { slice::from_raw_parts(block, count) };
                list.extend(found.iter().map(|s| Span {
                    text_start: s.text_start,
                    text_len: s.text_len,
                    result_start: s.result_start,
                    result_len: s.result_len,
                }));
                unsafe { ffi::free(block as *mut c_void) };
            }
        }
        Ok(unsafe { take_block(result, len) })
    }

    /// Every tilde word of the text expanded; the rest copied.
    pub fn expand(&self, text: impl AsRef<[u8]>) -> Result<Vec<u8>, Error> {
        self.reported(text.as_ref(), None)
    }

    /// The text expanded as one word, which may hold any byte.
    pub fn expand_word(&self, word: impl AsRef<[u8]>) -> Result<Vec<u8>, Error> {
        let word = word.as_ref();
        let (mut result, mut len) = (ptr::null_mut(), 0);
        let mut failure = ffi::tilde_failure::default();
        let rc = unsafe {
            ffi::tilde_context_expand_word_report(
                self.raw.as_ptr(),
                word.as_ptr() as *const c_char,
                word.len(),
                &mut result,
                &mut len,
                &mut failure,
            )
        };
        if rc != 0 {
            return Err(call_error(rc, &failure, word));
        }
        Ok(unsafe { take_block(result, len) })
    }

    /// A path expanded as one word.
    ///
    /// ```
    /// let ctx = marvesk::Context::builder().home("/home/u").build()?;
    /// assert_eq!(ctx.expand_path("~/src")?, std::path::Path::new("/home/u/src"));
    /// # Ok::<(), marvesk::Error>(())
    /// ```
    pub fn expand_path(&self, path: impl AsRef<Path>) -> Result<PathBuf, Error> {
        path_of_bytes(self.expand_word(bytes_of_path(path.as_ref())?)?)
    }

    /// The expansion, and the span of each word that it changed.
    pub fn expand_spans(&self, text: impl AsRef<[u8]>) -> Result<(Vec<u8>, Vec<Span>), Error> {
        let mut spans = Vec::new();
        let result = self.reported(text.as_ref(), Some(&mut spans))?;
        Ok((result, spans))
    }

    /// The path with the home, one of its aliases or a named directory that
    /// it begins with (on whole components) written as `~` or `~NAME`.
    pub fn contract(&self, path: impl AsRef<[u8]>) -> Result<Vec<u8>, Error> {
        self.text_call(ffi::tilde_context_contract, path.as_ref())
    }

    /// [`Context::contract`] of a path.
    pub fn contract_path(&self, path: impl AsRef<Path>) -> Result<PathBuf, Error> {
        path_of_bytes(self.contract(bytes_of_path(path.as_ref())?)?)
    }

    /// Every path of the text contracted, the rest copied.
    pub fn contract_text(&self, text: impl AsRef<[u8]>) -> Result<Vec<u8>, Error> {
        self.text_call(ffi::tilde_context_contract_text, text.as_ref())
    }

    /// The names NAME for which `~NAME` would expand that begin with the
    /// prefix, sorted bytewise, at most `max` of them (0: all).
    pub fn complete(&self, prefix: impl AsRef<[u8]>, max: usize) -> Result<Vec<Vec<u8>>, Error> {
        let prefix = prefix.as_ref();
        let (mut names, mut count) = (ptr::null_mut(), 0);
        let rc = unsafe {
            ffi::tilde_context_complete(
                self.raw.as_ptr(),
                prefix.as_ptr() as *const c_char,
                prefix.len(),
                max,
                &mut names,
                &mut count,
            )
        };
        if rc != 0 {
            return Err(call_error(rc, &ffi::tilde_failure::default(), prefix));
        }
        Ok(unsafe { take_names(names, count) })
    }

    /// The `~NAME` word in which byte position `cursor` stands and the
    /// names that complete it.
    pub fn complete_at(&self, text: impl AsRef<[u8]>, cursor: usize, max: usize) -> Result<Completion, Error> {
        let text = text.as_ref();
        let (mut start, mut len, mut names, mut count) = (0, 0, ptr::null_mut(), 0);
        let rc = unsafe {
            ffi::tilde_context_complete_at(
                self.raw.as_ptr(),
                text.as_ptr() as *const c_char,
                text.len(),
                cursor,
                max,
                &mut start,
                &mut len,
                &mut names,
                &mut count,
            )
        };
        if rc != 0 {
            return Err(call_error(rc, &ffi::tilde_failure::default(), text));
        }
        let names = if names.is_null() { Vec::new() } else { unsafe { take_names(names, count) } };
        Ok(Completion { word_start: start, word_len: len, names })
    }

    /// The rules the context's paths follow.
    pub fn rules(&self) -> Rules {
        match unsafe { ffi::tilde_context_rules(self.raw.as_ptr()) } {
            ffi::TILDE_RULES_WINDOWS => Rules::Windows,
            _ => Rules::Posix,
        }
    }

    /// The home that `~` takes now and its source; `None` when no source
    /// gives one.
    pub fn home(&self) -> Result<Option<Home>, Error> {
        let (mut home, mut len, mut source) = (ptr::null_mut(), 0, 0);
        let rc = unsafe { ffi::tilde_context_home(self.raw.as_ptr(), &mut home, &mut len, &mut source) };
        match rc {
            0 => Ok(Some(Home {
                path: path_of_bytes(unsafe { take_block(home, len) })?,
                source: HomeSource::from_c(source),
            })),
            ffi::ENOENT => Ok(None),
            _ => Err(Error::from_errno(rc)),
        }
    }
}

/// The library's user function: calls the closure, keeps its error for the
/// call to return, and never lets a panic unwind into C.
unsafe extern "C" fn call_user_func(
    data: *mut c_void,
    name: *const c_char,
    name_len: usize,
    dir: *mut *mut c_char,
) -> c_int {
    let func = &*(data as *const Box<UserFunc>);
    let name = slice::from_raw_parts(name as *const u8, name_len);
    let answer = panic::catch_unwind(AssertUnwindSafe(|| func(name)))
        .unwrap_or_else(|_| Err(io::Error::new(io::ErrorKind::Other, "the user function panicked")));
    let failed = |e: io::Error| {
        let errno = e.raw_os_error().filter(|&n| n != 0).unwrap_or(ffi::EIO);
        PENDING.with(|p| *p.borrow_mut() = Some(e));
        errno
    };
    match answer {
        Ok(None) => 0,
        Ok(Some(path)) if path.contains(&0) => {
            failed(io::Error::new(io::ErrorKind::InvalidData, "a directory holds a NUL byte"))
        }
        Ok(Some(path)) => {
            let block = ffi::malloc(path.len() + 1) as *mut u8;
            if block.is_null() {
                return ffi::ENOMEM;
            }
            ptr::copy_nonoverlapping(path.as_ptr(), block, path.len());
            *block.add(path.len()) = 0;
            *dir = block as *mut c_char;
            0
        }
        Err(e) => failed(e),
    }
}

/// What a [`Context`] is made of, set one by one, then [`build`](ContextBuilder::build).
#[derive(Default)]
pub struct ContextBuilder {
    home: Option<PathBuf>,
    named: Vec<(Vec<u8>, PathBuf)>,
    flags: c_uint,
    prefixes: Option<Vec<Vec<u8>>>,
    suffixes: Option<Vec<Vec<u8>>>,
    user_func: Option<Box<UserFunc>>,
    home_sources: Option<Vec<HomeSource>>,
    home_aliases: Vec<PathBuf>,
    user_table: Option<Vec<u8>>,
    rules: Option<Rules>,
}

/// A C string of bytes: EINVAL where they hold a NUL.
fn c_string(bytes: Vec<u8>, what: &str) -> Result<CString, Error> {
    CString::new(bytes).map_err(|_| Error::invalid(format!("{what}: holds a NUL byte")))
}

/// A NULL-terminated table of C strings for the library, and the strings.
fn c_table(entries: Vec<Vec<u8>>, what: &str) -> Result<(Vec<CString>, Vec<*const c_char>), Error> {
    let strings = entries.into_iter().map(|e| c_string(e, what)).collect::<Result<Vec<_>, _>>()?;
    let mut table: Vec<*const c_char> = strings.iter().map(|s| s.as_ptr()).collect();
    table.push(ptr::null());
    Ok((strings, table))
}

fn path_table(paths: &[PathBuf]) -> Result<Vec<Vec<u8>>, Error> {
    paths.iter().map(|p| bytes_of_path(p).map(|b| b.into_owned())).collect()
}

fn set(rc: c_int, what: &str) -> Result<(), Error> {
    match rc {
        0 => Ok(()),
        ffi::EINVAL => Err(Error::invalid(format!("{what}: invalid"))),
        _ => Err(Error::from_errno(rc)),
    }
}

impl ContextBuilder {
    fn flag(mut self, flag: c_uint, on: bool) -> Self {
        self.flags = if on { self.flags | flag } else { self.flags & !flag };
        self
    }

    /// The context's own home, asked before any source.
    pub fn home(mut self, home: impl AsRef<Path>) -> Self {
        self.home = Some(home.as_ref().to_path_buf());
        self
    }

    /// `~NAME` stands for `dir` (and contraction gives `~NAME` for it).
    pub fn named_dir(mut self, name: impl AsRef<[u8]>, dir: impl AsRef<Path>) -> Self {
        self.named.push((name.as_ref().to_vec(), dir.as_ref().to_path_buf()));
        self
    }

    /// A word that cannot be expanded fails with ENOENT.
    pub fn strict(self, on: bool) -> Self {
        self.flag(ffi::TILDE_STRICT, on)
    }

    /// Quoted and escaped text is not expanded.
    pub fn shell_quotes(self, on: bool) -> Self {
        self.flag(ffi::TILDE_SHELL_QUOTES, on)
    }

    /// Each user name is looked up once.
    pub fn remember_users(self, on: bool) -> Self {
        self.flag(ffi::TILDE_REMEMBER_USERS, on)
    }

    /// Whether the system's user database is asked (it is by default).
    pub fn user_database(self, on: bool) -> Self {
        self.flag(ffi::TILDE_NO_USER_DATABASE, !on)
    }

    /// Contraction also matches the home with its symbolic links resolved.
    pub fn resolve_home(self, on: bool) -> Self {
        self.flag(ffi::TILDE_RESOLVE_HOME, on)
    }

    /// The order of the home's sources after the context's own home
    /// (empty: the platform's order).
    pub fn home_sources(mut self, sources: &[HomeSource]) -> Self {
        self.home_sources = Some(sources.to_vec());
        self
    }

    /// Another machine's users, as passwd(5) lines: `~NAME` is looked up
    /// there after the named directories and before the user database.
    ///
    /// ```
    /// let ctx = marvesk::Context::builder()
    ///     .user_table("ann:x:1000:1000::/srv/ann:/bin/sh\n")
    ///     .build()?;
    /// assert_eq!(ctx.expand(b"~ann/x")?, b"/srv/ann/x");
    /// # Ok::<(), marvesk::Error>(())
    /// ```
    pub fn user_table(mut self, passwd: impl AsRef<[u8]>) -> Self {
        self.user_table = Some(passwd.as_ref().to_vec());
        self
    }

    /// Another platform's rules for paths (the platform's by default).
    ///
    /// ```
    /// let ctx = marvesk::Context::builder().rules(marvesk::Rules::Windows).home(r"C:\Users\Ann").build()?;
    /// assert_eq!(ctx.expand(br"~\x")?, br"C:\Users\Ann\x");
    /// assert_eq!(ctx.rules(), marvesk::Rules::Windows);
    /// # Ok::<(), marvesk::Error>(())
    /// ```
    pub fn rules(mut self, rules: Rules) -> Self {
        self.rules = Some(rules);
        self
    }

    /// Other spellings of the home, for contraction alone.
    pub fn home_aliases<I: IntoIterator>(mut self, aliases: I) -> Self
    where
        I::Item: AsRef<Path>,
    {
        self.home_aliases = aliases.into_iter().map(|a| a.as_ref().to_path_buf()).collect();
        self
    }

    /// Where words start: entries such as `" ~"` ([`crate::PATH_LIST_PREFIXES`]).
    pub fn prefixes<T: AsRef<[u8]>>(mut self, entries: &[T]) -> Self {
        self.prefixes = Some(entries.iter().map(|e| e.as_ref().to_vec()).collect());
        self
    }

    /// Where words end: entries such as `" "` ([`crate::PATH_LIST_SUFFIXES`]).
    pub fn suffixes<T: AsRef<[u8]>>(mut self, entries: &[T]) -> Self {
        self.suffixes = Some(entries.iter().map(|e| e.as_ref().to_vec()).collect());
        self
    }

    /// Answers for user names before the user database: a directory,
    /// `Ok(None)` for a name it does not know, or an error that ends the
    /// expansion (a panic is such an error). Threads that share the
    /// context may call it at once.
    ///
    /// ```
    /// let ctx = marvesk::Context::builder()
    ///     .user_database(false)
    ///     .user_func(|name: &[u8]| Ok((name == b"bob").then(|| b"/b".to_vec())))
    ///     .build()?;
    /// assert_eq!(ctx.expand(b"~bob ~eve")?, b"/b ~eve");
    /// # Ok::<(), marvesk::Error>(())
    /// ```
    pub fn user_func<F>(mut self, func: F) -> Self
    where
        F: Fn(&[u8]) -> Result<Option<Vec<u8>>, io::Error> + Send + Sync + 'static,
    {
        self.user_func = Some(Box::new(func));
        self
    }

    /// The context: an error names a setting the library refuses (an empty
    /// home, a named directory's name holding "/", a source given twice, a
    /// NUL byte, a user table's line that is not a user's).
    pub fn build(self) -> Result<Context, Error> {
        let raw = NonNull::new(unsafe { ffi::tilde_context_new() }).ok_or_else(|| Error::from_errno(ffi::ENOMEM))?;
        let mut context = Context { raw, _user_func: None };
        let c = context.raw.as_ptr();
        set(unsafe { ffi::tilde_context_set_flags(c, self.flags) }, "flags")?;
        // The rules first: they decide which names are valid.
        if let Some(rules) = self.rules {
            set(unsafe { ffi::tilde_context_set_rules(c, rules as c_int) }, "rules")?;
        }
        if let Some(home) = &self.home {
            let home = c_string(bytes_of_path(home)?.into_owned(), "home")?;
            set(unsafe { ffi::tilde_context_set_home(c, home.as_ptr()) }, "home")?;
        }
        if !self.named.is_empty() {
            let mut strings = Vec::new();
            for (name, dir) in self.named {
                strings.push(c_string(name, "named_dir")?);
                strings.push(c_string(bytes_of_path(&dir)?.into_owned(), "named_dir")?);
            }
            let dirs: Vec<ffi::tilde_named_dir> =
                strings.chunks(2).map(|p| ffi::tilde_named_dir { name: p[0].as_ptr(), dir: p[1].as_ptr() }).collect();
            set(unsafe { ffi::tilde_context_set_named_dirs(c, dirs.as_ptr(), dirs.len()) }, "named_dir")?;
        }
        for (entries, what, setter) in [
            (self.prefixes, "prefixes", ffi::tilde_context_set_prefixes as unsafe extern "C" fn(_, _) -> _),
            (self.suffixes, "suffixes", ffi::tilde_context_set_suffixes),
        ] {
            if let Some(entries) = entries {
                let (_strings, table) = c_table(entries, what)?;
                set(unsafe { setter(c, table.as_ptr()) }, what)?;
            }
        }
        if let Some(passwd) = &self.user_table {
            let mut bad_line = 0usize;
            let rc =
                unsafe { ffi::tilde_context_set_user_table(c, passwd.as_ptr().cast(), passwd.len(), &mut bad_line) };
            if rc == ffi::EINVAL {
                return Err(Error::invalid(format!("user_table: line {bad_line} is not a user's passwd(5) line")));
            }
            set(rc, "user_table")?;
        }
        if let Some(sources) = &self.home_sources {
            let values: Vec<c_int> = sources.iter().map(|&s| s as c_int).collect();
            set(unsafe { ffi::tilde_context_set_home_sources(c, values.as_ptr(), values.len()) }, "home_sources")?;
        }
        if !self.home_aliases.is_empty() {
            let (_strings, table) = c_table(path_table(&self.home_aliases)?, "home_aliases")?;
            set(unsafe { ffi::tilde_context_set_home_aliases(c, table.as_ptr()) }, "home_aliases")?;
        }
        if let Some(func) = self.user_func {
            let held = Box::new(func);
            let data = &*held as *const Box<UserFunc> as *mut c_void;
            set(unsafe { ffi::tilde_context_set_user_func(c, Some(call_user_func), data) }, "user_func")?;
            context._user_func = Some(held);
        }
        Ok(context)
    }
}
