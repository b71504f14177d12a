//! The crate as its users meet it: built, linked, called.
use std::io;
use std::path::{Path, PathBuf};
use std::sync::{Arc, Mutex};
use std::thread;

use marvesk::{Context, HomeSource, Reason, Rules, Span};

// Tests that read or change the environment take turns.
static ENVIRONMENT: Mutex<()> = Mutex::new(());

fn context() -> Context {
    Context::builder()
        .home("/home/u")
        .named_dir("proj", "/srv/p")
        .home_aliases(["/data/home/u"])
        .user_database(false)
        .build()
        .unwrap()
}

#[test]
fn expansion_rows() {
    let ctx = context();
    for (text, want) in [
        (&b"~"[..], &b"/home/u"[..]),
        (b"cd ~/src", b"cd /home/u/src"),
        (b"ls ~proj/a ~nobody x~", b"ls /srv/p/a ~nobody x~"),
        (b"", b""),
        (b"a\0~ ~\xff", b"a\0~ ~\xff"),
    ] {
        assert_eq!(ctx.expand(text).unwrap(), want, "{:?}", String::from_utf8_lossy(text));
    }
    assert_eq!(ctx.expand_word(b"~proj/a b").unwrap(), b"/srv/p/a b");
    assert_eq!(ctx.expand_path("~/src").unwrap(), Path::new("/home/u/src"));
    let paths = Context::builder()
        .home("/home/u")
        .prefixes(marvesk::PATH_LIST_PREFIXES)
        .suffixes(marvesk::PATH_LIST_SUFFIXES)
        .build()
        .unwrap();
    assert_eq!(paths.expand(b"PATH=~/bin:~/sbin").unwrap(), b"PATH=/home/u/bin:/home/u/sbin");
    let quoted = Context::builder().home("/h").shell_quotes(true).build().unwrap();
    assert_eq!(quoted.expand(b"echo '~' ~").unwrap(), b"echo '~' /h");
}

#[test]
fn contraction_rows() {
    let ctx = context();
    for (path, want) in [
        (&b"/data/home/u/src"[..], &b"~/src"[..]),
        (b"/data/home/user2", b"/data/home/user2"),
        (b"/data/home/u", b"~"),
        (b"/home/u/x", b"~/x"),
        (b"/srv/p/x", b"~proj/x"),
        (b"rel", b"rel"),
    ] {
        assert_eq!(ctx.contract(path).unwrap(), want);
    }
    assert_eq!(
        ctx.contract_text(b"cd /home/u/src && ls /srv/p/a /home/user2 x/home/u").unwrap(),
        b"cd ~/src && ls ~proj/a /home/user2 x/home/u"
    );
    assert_eq!(ctx.contract_path("/home/u/a").unwrap(), Path::new("~/a"));
    let log = Context::builder()
        .home("/home/u")
        .prefixes(marvesk::FREE_TEXT_PREFIXES)
        .suffixes(marvesk::FREE_TEXT_SUFFIXES)
        .build()
        .unwrap();
    let line = &b"File \"/home/u/run.py\", line 3 (cwd=/home/u/src) [/home/u/a, /etc/b]"[..];
    let contracted = log.contract_text(line).unwrap();
    assert_eq!(contracted, &b"File \"~/run.py\", line 3 (cwd=~/src) [~/a, /etc/b]"[..]);
    assert_eq!(log.expand(&contracted).unwrap(), line);
}

#[test]
fn user_table() {
    let passwd = "ann:x:1:1:Ann:/srv/ann:/bin/sh\r\n+::::::\n";
    let ctx = Context::builder().user_table(passwd).user_database(false).build().unwrap();
    assert_eq!(ctx.expand(b"~ann/x ~bob").unwrap(), b"/srv/ann/x ~bob");
    let error = Context::builder().user_table("ann:x:1:1::/a:/bin/sh\nbob\n").build().unwrap_err();
    assert_eq!(error.errno(), 22); // EINVAL
    assert_eq!(error.to_string(), "user_table: line 2 is not a user's passwd(5) line");
}

#[test]
fn rules() {
    let windows =
        Context::builder().rules(Rules::Windows).home(r"C:\Users\Ann").named_dir("p", r"C:\P\").build().unwrap();
    assert_eq!(windows.rules(), Rules::Windows);
    assert_eq!(windows.expand(br"~\x ~p\y").unwrap(), br"C:\Users\Ann\x C:\P\y");
    assert_eq!(windows.contract(b"c:/users/ann/x").unwrap(), b"~/x");
    let posix = Context::builder().rules(Rules::Posix).home("/home/Ann").build().unwrap();
    assert_eq!(posix.expand(br"~\x").unwrap(), br"~\x");
    assert_eq!(posix.contract(b"/home/ann/x").unwrap(), b"/home/ann/x");
    let refused = Context::builder().rules(Rules::Windows).named_dir(r"a\b", "/x").build().unwrap_err();
    assert_eq!(refused.errno(), 22); // EINVAL
}

#[test]
fn resolved_home() {
    let top = std::env::temp_dir().join(format!("marvesk-rust-{}", std::process::id()));
    let _ = std::fs::remove_dir_all(&top);
    std::fs::create_dir_all(top.join("real")).unwrap();
    let top = top.canonicalize().unwrap();
    #[cfg(unix)]
    std::os::unix::fs::symlink(top.join("real"), top.join("link")).unwrap();
    let path = top.join("real").join("x");
    let resolving = Context::builder().home(top.join("link")).resolve_home(true).build().unwrap();
    let plain = Context::builder().home(top.join("link")).build().unwrap();
    assert_eq!(resolving.contract_path(&path).unwrap(), Path::new("~/x"));
    assert_eq!(plain.contract_path(&path).unwrap(), path);
    std::fs::remove_dir_all(&top).unwrap();
}

#[test]
fn spans_and_completion() {
    let ctx = context();
    let (result, spans) = ctx.expand_spans(b"a ~/x ~proj").unwrap();
    assert_eq!(result, b"a /home/u/x /srv/p");
    assert_eq!(
        spans,
        [
            Span { text_start: 2, text_len: 1, result_start: 2, result_len: 7 },
            Span { text_start: 6, text_len: 5, result_start: 12, result_len: 6 }
        ]
    );
    let names = Context::builder()
        .named_dir("alpha", "/a")
        .named_dir("alps", "/b")
        .named_dir("beta", "/c")
        .user_database(false)
        .build()
        .unwrap();
    assert_eq!(names.complete(b"al", 0).unwrap(), [b"alpha".to_vec(), b"alps".to_vec()]);
    assert_eq!(names.complete(b"al", 1).unwrap(), [b"alpha".to_vec()]);
    let at = names.complete_at(b"ls ~al", 6, 0).unwrap();
    assert_eq!((at.word_start, at.word_len, at.names.len()), (3, 3, 2));
    let outside = names.complete_at(b"ls ~al/x", 1, 0).unwrap();
    assert_eq!((outside.word_start, outside.word_len, outside.names.len()), (1, 0, 0));
    assert!(names.complete_at(b"ab", 3, 0).is_err());
}

#[test]
fn the_home_and_its_sources() {
    let _turn = ENVIRONMENT.lock().unwrap();
    let mine = Context::builder().home("/mine").build().unwrap().home().unwrap().unwrap();
    assert_eq!((mine.path, mine.source), (PathBuf::from("/mine"), HomeSource::Context));
    std::env::set_var("HOME", "/home/v");
    std::env::set_var("USERPROFILE", "/prof");
    let ctx = Context::builder().home_sources(&[HomeSource::Profile, HomeSource::Variable]).build().unwrap();
    let home = ctx.home().unwrap().unwrap();
    assert_eq!((home.path, home.source), (PathBuf::from("/prof"), HomeSource::Profile));
    assert_eq!(ctx.expand(b"~").unwrap(), b"/prof");
    std::env::remove_var("USERPROFILE");
    let none = Context::builder().home_sources(&[HomeSource::Profile]).build().unwrap();
    assert_eq!(none.home().unwrap(), None);
    assert_eq!(marvesk::expand_path("~/x").unwrap(), Path::new("/home/v/x"));
    assert_eq!(marvesk::contract_path("/home/v/x").unwrap(), Path::new("~/x"));
}

#[test]
fn errors_name_the_word() {
    let _turn = ENVIRONMENT.lock().unwrap();
    let ctx = Context::builder().strict(true).user_database(false).build().unwrap();
    for (text, start) in [(&b"a ~zz9/x b"[..], 2), (b"\xc3\xa9 ~zz9", 3)] {
        let e = ctx.expand(text).unwrap_err();
        assert_eq!(e.to_string(), "~zz9: no such user");
        assert_eq!((e.start(), e.len(), e.reason()), (Some(start), Some(4), Some(Reason::UnknownUser)));
        assert_eq!(e.word(), Some(&b"~zz9"[..]));
        assert_eq!(io::Error::from(e).kind(), io::ErrorKind::NotFound);
    }
    let e = ctx.expand_word(b"~zz9/x").unwrap_err();
    assert_eq!((e.start(), e.len()), (Some(0), Some(4)));
    let saved = std::env::var_os("HOME");
    std::env::remove_var("HOME");
    let homeless = Context::builder().strict(true).user_database(false).build().unwrap();
    assert_eq!(homeless.expand(b"~").unwrap_err().reason(), Some(Reason::NoHome));
    if let Some(home) = saved {
        std::env::set_var("HOME", home);
    }
}

#[test]
fn settings_the_library_refuses() {
    let refused = [
        Context::builder().home("").build(),
        Context::builder().home("/a\0b").build(),
        Context::builder().named_dir("", "/x").build(),
        Context::builder().named_dir("a/b", "/x").build(),
        Context::builder().named_dir("a", "/x").named_dir("a", "/y").build(),
        Context::builder().prefixes(&[""]).build(),
        Context::builder().home_sources(&[HomeSource::Variable, HomeSource::Variable]).build(),
        Context::builder().home_aliases([""]).build(),
    ];
    for (i, built) in refused.into_iter().enumerate() {
        let e = built.err().unwrap_or_else(|| panic!("setting {i} was taken"));
        assert_eq!(io::Error::from(e).kind(), io::ErrorKind::InvalidInput, "setting {i}");
    }
}

#[test]
fn user_function_answers_errors_and_panics() {
    let asked = Arc::new(Mutex::new(Vec::new()));
    let seen = Arc::clone(&asked);
    let ctx = Context::builder()
        .user_database(false)
        .user_func(move |name: &[u8]| {
            seen.lock().unwrap().push(name.to_vec());
            match name {
                b"bob" => Ok(Some(b"/b".to_vec())),
                b"bad" => Err(io::Error::new(io::ErrorKind::PermissionDenied, "not allowed")),
                b"nul" => Ok(Some(b"/a\0b".to_vec())),
                b"boom" => panic!("the user function blew up"),
                _ => Ok(None),
            }
        })
        .build()
        .unwrap();
    assert_eq!(ctx.expand(b"~bob ~eve").unwrap(), b"/b ~eve");
    assert_eq!(*asked.lock().unwrap(), [b"bob".to_vec(), b"eve".to_vec()]);
    let e = ctx.expand(b"x ~bad").unwrap_err();
    assert_eq!((e.reason(), e.start()), (Some(Reason::UserFunc), Some(2)));
    assert!(e.to_string().contains("not allowed"), "{e}");
    let source = std::error::Error::source(&e).and_then(|s| s.downcast_ref::<io::Error>()).unwrap();
    assert_eq!(source.kind(), io::ErrorKind::PermissionDenied);
    for word in [&b"~boom"[..], b"~nul"] {
        let e = ctx.expand(word).unwrap_err();
        assert_eq!(e.reason(), Some(Reason::UserFunc), "{e}");
    }
    assert_eq!(ctx.expand(b"~bob").unwrap(), b"/b", "nothing left over from the failures");
}

#[test]
fn threads_share_a_context() {
    let ctx = Arc::new(
        Context::builder()
            .home("/h")
            .remember_users(true)
            .user_database(false)
            .user_func(|name: &[u8]| Ok(Some([b"/u/", name].concat())))
            .build()
            .unwrap(),
    );
    let texts: Vec<Vec<u8>> = (0..200).map(|i| format!("~a{i}/x ~ ~b{}", i % 7).into_bytes()).collect();
    let want: Vec<Vec<u8>> = texts.iter().map(|t| ctx.expand(t).unwrap()).collect();
    let workers: Vec<_> = (0..4)
        .map(|_| {
            let (ctx, texts) = (Arc::clone(&ctx), texts.clone());
            thread::spawn(move || texts.iter().map(|t| ctx.expand(t).unwrap()).collect::<Vec<_>>())
        })
        .collect();
    for worker in workers {
        assert_eq!(worker.join().unwrap(), want);
    }
}

#[test]
fn one_word_fails_as_a_word_of_a_text_does() {
    let failing = Context::builder()
        .strict(true)
        .user_database(false)
        .user_func(|name: &[u8]| match name {
            b"bad" => Err(io::Error::new(io::ErrorKind::PermissionDenied, "not allowed")),
            _ => Ok(None),
        })
        .build()
        .unwrap();
    for (word, len, reason, errno) in [
        (&b"~zz9"[..], 4, Reason::UnknownUser, 2),
        (b"~zz9/x", 4, Reason::UnknownUser, 2),
        (b"~bad/x", 4, Reason::UserFunc, 5),
    ] {
        let e = failing.expand_word(word).unwrap_err();
        assert_eq!((e.start(), e.len(), e.reason(), e.errno()), (Some(0), Some(len), Some(reason), errno));
        assert_eq!(e.word(), Some(&word[..len]));
        assert!(!e.is_empty());
        let from_path = failing.expand_path(std::str::from_utf8(word).unwrap()).unwrap_err();
        assert_eq!(from_path.to_string(), e.to_string());
    }
    assert_eq!(failing.expand_word(b"~bad").unwrap_err().to_string(), "~bad: the user function failed: not allowed");
    assert_eq!(failing.expand_spans(b"no words").unwrap(), (b"no words".to_vec(), Vec::new()));
}

#[test]
fn errors_show_their_word_in_debug() {
    let ctx = Context::builder().strict(true).user_database(false).build().unwrap();
    let e = ctx.expand_word(b"~nosuch").unwrap_err();
    assert_eq!(format!("{e:?}"), r#"Error { word: "~nosuch", reason: UnknownUser, errno: 2 }"#);
    let refused = Context::builder().home("").build().unwrap_err();
    assert_eq!(format!("{refused:?}"), r#"Error { errno: 22, message: "home: invalid" }"#);
    let shown = format!("{ctx:?}");
    assert!(shown.starts_with("Context { strict: true, user_database: false,"), "{shown}");
}

#[test]
fn user_function_errors_keep_their_cause() {
    let ctx = Context::builder()
        .user_database(false)
        .user_func(|name: &[u8]| match name {
            b"inval" => Err(io::Error::from_raw_os_error(22)),
            b"zero" => Err(io::Error::from_raw_os_error(0)),
            b"acces" => Err(io::Error::from_raw_os_error(13)),
            b"other" => Err(io::Error::new(io::ErrorKind::Other, "the directory service is down")),
            _ => Ok(None),
        })
        .build()
        .unwrap();
    for (text, errno, word) in
        [(&b"a ~acces"[..], 13, true), (b"a ~zero", 5, true), (b"a ~other", 5, true), (b"a ~inval", 22, false)]
    {
        let e = ctx.expand(text).unwrap_err();
        assert_eq!(e.errno(), errno, "{e}");
        let source = std::error::Error::source(&e).and_then(|s| s.downcast_ref::<io::Error>());
        assert!(source.is_some(), "{e:?}");
        // The library gives a user function's EINVAL no word.
        assert_eq!(e.reason(), if word { Some(Reason::UserFunc) } else { None }, "{e:?}");
        assert!(e.to_string().contains("the user function failed"), "{e}");
    }
}

#[test]
fn the_effective_user_is_a_source() {
    let ctx = Context::builder().home_sources(&[HomeSource::EffectiveUser]).build().unwrap();
    if let Some(home) = ctx.home().unwrap() {
        assert_eq!(home.source, HomeSource::EffectiveUser);
    }
}

// A user database that fails, through the platform's own lookup: this
// test again in a process of its own with nss_wrapper and a record past
// the library's largest buffer (the test command names the wrapper in
// MARVESK_NSS_WRAPPER).
#[test]
fn a_failing_user_database_keeps_its_reason() {
    if std::env::var_os("MARVESK_HUGE_RECORD").is_some() {
        let ctx = Context::builder().build().unwrap();
        let e = ctx.expand(b"a ~huge/x").unwrap_err();
        assert_eq!((e.reason(), e.start(), e.errno()), (Some(Reason::Lookup), Some(2), 34));
        assert!(e.to_string().starts_with("~huge: the user database failed: "), "{e}");
        let e = ctx.expand_word(b"~huge").unwrap_err();
        assert_eq!(e.reason(), Some(Reason::Lookup));
        return;
    }
    let wrapper = match std::env::var_os("MARVESK_NSS_WRAPPER") {
        Some(wrapper) => wrapper,
        None => return eprintln!("skipped: MARVESK_NSS_WRAPPER names no nss_wrapper"),
    };
    let dir = std::env::temp_dir().join(format!("marvesk-passwd-{}", std::process::id()));
    std::fs::create_dir_all(&dir).unwrap();
    let passwd = dir.join("passwd");
    let group = dir.join("group");
    std::fs::write(&passwd, format!("huge:x:1006:1000::/{}:/bin/sh\n", "h".repeat(1 << 20))).unwrap();
    std::fs::write(&group, "users:x:1000:\n").unwrap();
    let mut child = std::process::Command::new(std::env::current_exe().unwrap())
        .args(["a_failing_user_database_keeps_its_reason", "--exact", "--test-threads=1"])
        .env("MARVESK_HUGE_RECORD", "1")
        .env("LD_PRELOAD", wrapper)
        .env("NSS_WRAPPER_PASSWD", &passwd)
        .env("NSS_WRAPPER_GROUP", &group)
        .stdout(std::process::Stdio::piped())
        .spawn()
        .unwrap();
    let deadline = std::time::Instant::now() + std::time::Duration::from_secs(60);
    let status = loop {
        if let Some(status) = child.try_wait().unwrap() {
            break status;
        }
        if std::time::Instant::now() > deadline {
            child.kill().unwrap();
            panic!("the test with nss_wrapper did not end in 60 s");
        }
        thread::sleep(std::time::Duration::from_millis(20));
    };
    std::fs::remove_dir_all(&dir).unwrap();
    let mut out = String::new();
    io::Read::read_to_string(&mut child.stdout.take().unwrap(), &mut out).unwrap();
    assert!(status.success() && out.contains("1 passed"), "the test with nss_wrapper: {out}");
}

// Random texts of the bytes the boundary could lose (NUL, bytes that are
// not UTF-8, "~" words), from a seeded generator: the text outside the
// words comes back as it is, and a text with no "~" is itself.
#[test]
fn random_texts_keep_what_is_outside_the_words() {
    let pieces: [&[u8]; 14] = [
        b"~",
        b"~/",
        b"~p",
        b"~p/",
        b" ",
        b"/",
        b"a",
        b"\0",
        b"\xff",
        b"\xc3\xa9",
        b"\xed\xa0\x80",
        b"\n",
        b"\t",
        b"~zz9",
    ];
    let ctx = Context::builder().home("/h").named_dir("p", "/srv/p").user_database(false).build().unwrap();
    let mut state: u64 = 0x9e37_79b9_7f4a_7c15;
    let mut next = move || {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        state
    };
    for _ in 0..2000 {
        let n = next() % 12;
        let text: Vec<u8> = (0..n).flat_map(|_| pieces[(next() % pieces.len() as u64) as usize].to_vec()).collect();
        let (result, spans) = ctx.expand_spans(&text).unwrap();
        assert_eq!(ctx.expand(&text).unwrap(), result);
        let (mut t, mut r) = (0, 0);
        for s in &spans {
            assert_eq!(result[r..s.result_start], text[t..s.text_start], "{text:?}");
            t = s.text_start + s.text_len;
            r = s.result_start + s.result_len;
        }
        assert_eq!(result[r..], text[t..], "{text:?}");
        if !text.contains(&b'~') {
            assert_eq!(result, text);
        }
    }
}
