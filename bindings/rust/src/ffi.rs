//! The library's C interface, as `<marvesk/tilde.h>` declares it: that
//! header is the reference for every call.
#![allow(non_camel_case_types)]

use std::os::raw::{c_char, c_int, c_uint, c_void};

#[repr(C)]
pub struct tilde_context {
    _private: [u8; 0],
}

#[repr(C)]
pub struct tilde_named_dir {
    pub name: *const c_char,
    pub dir: *const c_char,
}

#[repr(C)]
#[derive(Clone, Copy, Default)]
pub struct tilde_span {
    pub text_start: usize,
    pub text_len: usize,
    pub result_start: usize,
    pub result_len: usize,
}

#[repr(C)]
#[derive(Clone, Copy, Default)]
pub struct tilde_failure {
    pub start: usize,
    pub len: usize,
    pub reason: c_int,
}

pub type tilde_user_func =
    unsafe extern "C" fn(data: *mut c_void, name: *const c_char, name_len: usize, dir: *mut *mut c_char) -> c_int;

pub const TILDE_STRICT: c_uint = 1;
pub const TILDE_NO_USER_DATABASE: c_uint = 2;
pub const TILDE_REMEMBER_USERS: c_uint = 4;
pub const TILDE_SHELL_QUOTES: c_uint = 8;
pub const TILDE_RESOLVE_HOME: c_uint = 16;
pub const TILDE_RULES_POSIX: c_int = 1;
pub const TILDE_RULES_WINDOWS: c_int = 2;

// The errno values the crate makes itself, the same on every platform the
// library builds for (POSIX systems and Windows' C runtime).
pub const ENOENT: c_int = 2;
pub const EIO: c_int = 5;
pub const ENOMEM: c_int = 12;
pub const EINVAL: c_int = 22;

pub const TILDE_FAILED_UNKNOWN_USER: c_int = 1;
pub const TILDE_FAILED_NO_HOME: c_int = 2;
pub const TILDE_FAILED_LOOKUP: c_int = 3;
pub const TILDE_FAILED_USER_FUNC: c_int = 4;

#[cfg(test)]
extern "C" {
    pub static tilde_path_list_prefixes: [*const c_char; 5];
    pub static tilde_path_list_suffixes: [*const c_char; 4];
    pub static tilde_free_text_prefixes: [*const c_char; 13];
    pub static tilde_free_text_suffixes: [*const c_char; 12];
}

extern "C" {
    pub fn tilde_context_new() -> *mut tilde_context;
    pub fn tilde_context_free(context: *mut tilde_context);
    pub fn tilde_context_set_prefixes(context: *mut tilde_context, prefixes: *const *const c_char) -> c_int;
    pub fn tilde_context_set_suffixes(context: *mut tilde_context, suffixes: *const *const c_char) -> c_int;
    pub fn tilde_context_set_home(context: *mut tilde_context, home: *const c_char) -> c_int;
    pub fn tilde_context_set_home_sources(context: *mut tilde_context, sources: *const c_int, count: usize) -> c_int;
    pub fn tilde_context_home(
        context: *const tilde_context,
        home: *mut *mut c_char,
        home_len: *mut usize,
        source: *mut c_int,
    ) -> c_int;
    pub fn tilde_context_set_home_aliases(context: *mut tilde_context, aliases: *const *const c_char) -> c_int;
    pub fn tilde_context_set_user_func(
        context: *mut tilde_context,
        func: Option<tilde_user_func>,
        data: *mut c_void,
    ) -> c_int;
    pub fn tilde_context_set_named_dirs(
        context: *mut tilde_context,
        dirs: *const tilde_named_dir,
        count: usize,
    ) -> c_int;
    pub fn tilde_context_set_user_table(
        context: *mut tilde_context,
        text: *const c_char,
        len: usize,
        bad_line: *mut usize,
    ) -> c_int;
    pub fn tilde_context_set_flags(context: *mut tilde_context, flags: c_uint) -> c_int;
    pub fn tilde_context_set_rules(context: *mut tilde_context, rules: c_int) -> c_int;
    pub fn tilde_context_rules(context: *const tilde_context) -> c_int;
    pub fn tilde_context_flags(context: *const tilde_context) -> c_uint;
    pub fn tilde_context_expand_word_report(
        context: *const tilde_context,
        word: *const c_char,
        len: usize,
        result: *mut *mut c_char,
        result_len: *mut usize,
        failure: *mut tilde_failure,
    ) -> c_int;
    pub fn tilde_failure_message(reason: c_int) -> *const c_char;
    pub fn tilde_failure_describe(
        text: *const c_char,
        len: usize,
        failure: *const tilde_failure,
        error: c_int,
        message: *mut *mut c_char,
    ) -> c_int;
    pub fn tilde_context_contract(
        context: *const tilde_context,
        path: *const c_char,
        len: usize,
        result: *mut *mut c_char,
        result_len: *mut usize,
    ) -> c_int;
    pub fn tilde_context_contract_text(
        context: *const tilde_context,
        text: *const c_char,
        len: usize,
        result: *mut *mut c_char,
        result_len: *mut usize,
    ) -> c_int;
    pub fn tilde_context_expand_report(
        context: *const tilde_context,
        text: *const c_char,
        len: usize,
        result: *mut *mut c_char,
        result_len: *mut usize,
        spans: *mut *mut tilde_span,
        span_count: *mut usize,
        failure: *mut tilde_failure,
    ) -> c_int;
    pub fn tilde_context_complete(
        context: *const tilde_context,
        prefix: *const c_char,
        len: usize,
        max: usize,
        names: *mut *mut *mut c_char,
        count: *mut usize,
    ) -> c_int;
    pub fn tilde_context_complete_at(
        context: *const tilde_context,
        text: *const c_char,
        len: usize,
        cursor: usize,
        max: usize,
        word_start: *mut usize,
        word_len: *mut usize,
        names: *mut *mut *mut c_char,
        count: *mut usize,
    ) -> c_int;

    // The C library's allocator, whose blocks the library takes and gives.
    pub fn malloc(size: usize) -> *mut c_void;
    pub fn free(block: *mut c_void);
}
