//! Builds the library from its sources in `libmarvesk/` (the tree's
//! `lib/glob`, through a link, or the copy a packaged crate carries) with
//! the target's C++ compiler, and links it statically. The compiler, its
//! flags and the archiver come from the environment as the `cc` crate takes
//! them (`tool_setting`). `MARVESK_SYSTEM=1` links an installed libmarvesk
//! through pkg-config instead.
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command};

/// What builds the library for the target.
struct Tools {
    /// The compiler and the words that follow it (`CXX="ccache c++"`).
    compiler: Vec<String>,
    /// The project's flags, the target's, then the environment's.
    flags: Vec<String>,
    archiver: String,
    msvc: bool,
}

impl Tools {
    fn command(&self) -> Command {
        let mut command = Command::new(&self.compiler[0]);
        command.args(&self.compiler[1..]).args(&self.flags);
        command
    }
}

fn main() {
    println!("cargo:rerun-if-env-changed=MARVESK_SYSTEM");
    if env::var("MARVESK_SYSTEM").map_or(false, |v| v == "1") {
        link_installed();
        return;
    }
    let sources = Path::new("libmarvesk");
    println!("cargo:rerun-if-changed=libmarvesk");
    let out = PathBuf::from(env::var("OUT_DIR").expect("cargo sets OUT_DIR"));
    let files = library_sources(sources);
    let tools = tools(sources);
    let config = configure(sources, &out, &tools);
    // Every source at once: the compilers run side by side.
    let jobs: Vec<(PathBuf, Child)> = files
        .iter()
        .map(|source| {
            let name = source.strip_prefix(sources).unwrap_or(source).to_string_lossy().replace(['/', '\\'], "_");
            let object = out.join(name).with_extension("o");
            let mut command = tools.command();
            if tools.msvc {
                command.args(["/nologo", "/c"]).arg(format!("/Fo{}", object.display()));
            } else {
                command.arg("-c").arg("-o").arg(&object);
            }
            command
                .arg(format!("-I{}", sources.display()))
                .arg(format!("-I{}", sources.join("include").display()))
                .arg(format!("-I{}", config.display()))
                .arg(source);
            let child = command
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run the C++ compiler {}: {e}", tools.compiler.join(" ")));
            (object, child)
        })
        .collect();
    let mut objects = Vec::new();
    for (object, mut child) in jobs {
        let status = child.wait().expect("the C++ compiler ran");
        assert!(status.success(), "the C++ compiler failed on {}", object.display());
        objects.push(object);
    }
    archive(&out, &objects, &tools);
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=marvesk");
}

/// The value of the setting `name` for the target, in the `cc` crate's
/// order: `NAME_<target>` as the target is written, then with underscores,
/// then `TARGET_NAME` when cross compiling (`HOST_NAME` when not), then
/// `NAME`. Cargo runs the script again when any of them changes.
fn tool_setting(name: &str) -> Option<String> {
    let target = env::var("TARGET").unwrap_or_default();
    let host = env::var("HOST").unwrap_or_default();
    let kind = if target == host { "HOST" } else { "TARGET" };
    let names = [
        format!("{name}_{target}"),
        format!("{name}_{}", target.replace('-', "_")),
        format!("{kind}_{name}"),
        name.into(),
    ];
    for variable in &names {
        println!("cargo:rerun-if-env-changed={variable}");
    }
    names.iter().find_map(|variable| env::var(variable).ok())
}

fn words(text: &str) -> Vec<String> {
    text.split_whitespace().map(String::from).collect()
}

/// The compiler, its flags and the archiver for the target.
fn tools(sources: &Path) -> Tools {
    let target = env::var("TARGET").unwrap_or_default();
    let msvc = target.contains("msvc");
    let mut compiler = tool_setting("CXX").map(|v| words(&v)).unwrap_or_default();
    if compiler.is_empty() {
        compiler.push(if msvc { "cl" } else { "c++" }.into());
    }
    let mut flags = compile_flags(&sources.join("compile_flags"), if msvc { "msvc" } else { "gcc" });
    // Position-independent code is the ELF platforms' own.
    if target.contains("windows") {
        flags.retain(|flag| flag != "-fPIC");
    }
    if !msvc {
        flags.extend(target_flags(&target, &compiler));
    }
    flags.extend(tool_setting("CXXFLAGS").map(|v| words(&v)).unwrap_or_default());
    let archiver = tool_setting("AR").unwrap_or_else(|| if msvc { "lib" } else { "ar" }.into());
    Tools { compiler, flags, archiver, msvc }
}

/// What the target asks of a compiler of GCC's kind beyond the project's
/// flags: Clang is told the target when cross compiling; GCC, the width
/// of an x86 target's words.
fn target_flags(target: &str, compiler: &[String]) -> Vec<String> {
    let mut flags = Vec::new();
    let cross = env::var("HOST").map_or(false, |host| host != target);
    let clang = Command::new(&compiler[0])
        .args(&compiler[1..])
        .arg("--version")
        .output()
        .map_or(false, |o| String::from_utf8_lossy(&o.stdout).contains("clang"));
    if clang && cross {
        flags.push(format!("--target={target}"));
    } else if !clang && target.starts_with("x86_64") {
        flags.push("-m64".into());
    } else if !clang && (target.starts_with("i686") || target.starts_with("i586")) {
        flags.push("-m32".into());
    }
    flags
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
/// link with the target's tools here, into a folder of `out`, and returns
/// the folder.
fn configure(sources: &Path, out: &Path, tools: &Tools) -> PathBuf {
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
        let mut command = tools.command();
        if tools.msvc {
            command.arg("/nologo").arg(checks.join(&name)).arg(format!("/Fe{}", program.display()));
        } else {
            command.arg(checks.join(&name)).arg("-o").arg(&program);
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
fn archive(out: &Path, objects: &[PathBuf], tools: &Tools) {
    let mut command = Command::new(&tools.archiver);
    if tools.msvc {
        command.arg("/nologo").arg(format!("/OUT:{}", out.join("marvesk.lib").display()));
    } else {
        let library = out.join("libmarvesk.a");
        let _ = fs::remove_file(&library);
        command.arg("crs").arg(library);
    }
    let status = command.args(objects).status();
    assert!(status.map_or(false, |s| s.success()), "cannot archive the library with {}", tools.archiver);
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
