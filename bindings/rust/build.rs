//! Builds the library from its sources in `libmarvesk/` (the tree's
//! `lib/glob`, through a link, or the copy a packaged crate carries) with
//! the system's C++ compiler, and links it statically. `MARVESK_SYSTEM=1`
//! links an installed libmarvesk through pkg-config instead.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command};

fn main() {
    println!("cargo:rerun-if-env-changed=MARVESK_SYSTEM");
    println!("cargo:rerun-if-env-changed=CXX");
    if env::var("MARVESK_SYSTEM").map_or(false, |v| v == "1") {
        link_installed();
        return;
    }
    let sources = Path::new("libmarvesk");
    println!("cargo:rerun-if-changed=libmarvesk");
    let out = PathBuf::from(env::var("OUT_DIR").expect("cargo sets OUT_DIR"));
    let files = library_sources(sources);
    let target = env::var("TARGET").unwrap_or_default();
    let msvc = target.contains("msvc");
    let flags = compile_flags(&sources.join("compile_flags"), if msvc { "msvc" } else { "gcc" });
    let compiler = env::var("CXX").unwrap_or_else(|_| if msvc { "cl".into() } else { "c++".into() });
    let config = configure(sources, &out, &compiler, &flags, msvc);
    // Every source at once: the compilers run side by side.
    let jobs: Vec<(PathBuf, Child)> = files
        .iter()
        .map(|source| {
            let name = source.strip_prefix(sources).unwrap_or(source).to_string_lossy().replace(['/', '\\'], "_");
            let object = out.join(name).with_extension("o");
            let mut command = Command::new(&compiler);
            if msvc {
                command.args(["/nologo", "/c"]).arg(format!("/Fo{}", object.display()));
            } else {
                command.arg("-c").arg("-o").arg(&object);
            }
            command
                .args(&flags)
                .arg(format!("-I{}", sources.display()))
                .arg(format!("-I{}", sources.join("include").display()))
                .arg(format!("-I{}", config.display()))
                .arg(source);
            let child = command.spawn().unwrap_or_else(|e| panic!("cannot run the C++ compiler {compiler}: {e}"));
            (object, child)
        })
        .collect();
    let mut objects = Vec::new();
    for (object, mut child) in jobs {
        let status = child.wait().expect("the C++ compiler ran");
        assert!(status.success(), "the C++ compiler failed on {}", object.display());
        objects.push(object);
    }
    archive(&out, &objects, msvc);
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=marvesk");
}

/// The library's sources, as its list `sources` names them.
fn library_sources(sources: &Path) -> Vec<PathBuf> {
    let list = sources.join("sources");
    println!("cargo:rerun-if-changed={}", list.display());
    fs::read_to_string(&list)
        .expect("the library's list of sources")
        .lines()
        .map(str::trim)
        .filter(|line| !line.is_empty() && !line.starts_with('#'))
        .map(|line| sources.join(line))
        .collect()
}

/// Writes `marvesk_config.h` from the library's checks that compile and
/// link with `compiler` here, into a folder of `out`, and returns the folder.
fn configure(sources: &Path, out: &Path, compiler: &str, flags: &[String], msvc: bool) -> PathBuf {
    // Absolute, as the checks run in `out`, where the compilers leave their files.
    let checks = fs::canonicalize(sources.join("checks")).expect("the library's checks");
    let folder = out.join("config");
    fs::create_dir_all(&folder).expect("a folder in OUT_DIR");
    let mut names: Vec<String> = fs::read_dir(&checks)
        .expect("the library's checks")
        .filter_map(|entry| entry.ok()?.file_name().into_string().ok())
        .filter(|name| name.starts_with("MARVESK_HAVE_") && name.ends_with(".cpp"))
        .collect();
    names.sort();
    let mut header = String::from("/* What this platform has, from the checks of lib/glob/checks. */\n");
    for name in names {
        let feature = name.trim_end_matches(".cpp");
        let program = out.join(format!("check_{feature}"));
        let mut command = Command::new(compiler);
        if msvc {
            command.arg("/nologo").args(flags).arg(checks.join(&name)).arg(format!("/Fe{}", program.display()));
        } else {
            command.args(flags).arg(checks.join(&name)).arg("-o").arg(&program);
        }
        let linked = command.current_dir(out).output().map_or(false, |o| o.status.success());
        if linked {
            header.push_str(&format!("#define {feature} 1\n"));
        }
    }
    fs::write(folder.join("marvesk_config.h"), header).expect("the configuration header");
    folder
}

/// The library's flags for a compiler of kind `compiler` ("gcc" or
/// "msvc"), from its compile_flags.
fn compile_flags(file: &Path, compiler: &str) -> Vec<String> {
    println!("cargo:rerun-if-changed={}", file.display());
    let text = fs::read_to_string(file).expect("the library's compile_flags");
    text.lines()
        .filter(|line| !line.starts_with('#'))
        .filter_map(|line| line.split_once(' '))
        .filter(|(kind, _)| *kind == compiler || *kind == "both")
        .map(|(_, flag)| flag.trim().to_string())
        .collect()
}

/// The objects in one static library, `libmarvesk.a` (`marvesk.lib`).
fn archive(out: &Path, objects: &[PathBuf], msvc: bool) {
    let status = if msvc {
        Command::new("lib")
            .arg("/nologo")
            .arg(format!("/OUT:{}", out.join("marvesk.lib").display()))
            .args(objects)
            .status()
    } else {
        let library = out.join("libmarvesk.a");
        let _ = fs::remove_file(&library);
        Command::new(env::var("AR").unwrap_or_else(|_| "ar".into())).arg("crs").arg(&library).args(objects).status()
    };
    assert!(status.map_or(false, |s| s.success()), "cannot archive the library");
}

/// An installed libmarvesk, as pkg-config describes it.
fn link_installed() {
    let output =
        Command::new("pkg-config").args(["--libs", "marvesk"]).output().expect("MARVESK_SYSTEM=1 needs pkg-config");
    assert!(output.status.success(), "pkg-config does not know marvesk");
    for flag in String::from_utf8_lossy(&output.stdout).split_whitespace() {
        if let Some(dir) = flag.strip_prefix("-L") {
            println!("cargo:rustc-link-search=native={dir}");
        } else if let Some(name) = flag.strip_prefix("-l") {
            println!("cargo:rustc-link-lib={name}");
        }
    }
}
