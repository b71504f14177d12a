"""The marvesk package as its users meet it: installed, imported, called."""
import gc
import os
import pathlib
import pwd
import tempfile
import threading
import unittest

import marvesk


class Environment(unittest.TestCase):
    """Each test sees HOME=/home/u unless it changes it; the process's own
    environment comes back after."""

    def setUp(self):
        self.saved = dict(os.environ)
        os.environ["HOME"] = "/home/u"

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.saved)


class Expansion(Environment):
    def test_rows(self):
        ctx = marvesk.Context(named_dirs={"proj": "/srv/p"}, user_database=False)
        for text, want in [("~", "/home/u"), ("cd ~/src", "cd /home/u/src"),
                           ("ls ~proj/a ~nobody x~", "ls /srv/p/a ~nobody x~"),
                           ("", ""), ("no words", "no words")]:
            with self.subTest(text=text):
                self.assertEqual(ctx.expand(text), want)
                self.assertEqual(ctx.expand(text.encode()), want.encode())

    def test_result_has_the_type_of_the_text(self):
        ctx = marvesk.Context(home="/h")
        self.assertIsInstance(ctx.expand("~"), str)
        self.assertIsInstance(ctx.expand(b"~"), bytes)
        self.assertEqual(ctx.expand_word(pathlib.PurePosixPath("~/x")), "/h/x")
        self.assertEqual(ctx.contract(pathlib.PurePosixPath("/h/x")), "~/x")

    def test_any_byte_survives_a_str(self):
        # Bytes that are not UTF-8 come back as os.fsdecode gives them.
        ctx = marvesk.Context(home=b"/h\xff")
        raw = b"~/\xfe\x00z ~"
        self.assertEqual(ctx.expand(raw), b"/h\xff/\xfe\x00z /h\xff")
        self.assertEqual(ctx.expand(os.fsdecode(raw)), os.fsdecode(b"/h\xff/\xfe\x00z /h\xff"))

    def test_tables_and_flags(self):
        paths = marvesk.Context(prefixes=marvesk.PATH_LIST_PREFIXES,
                                suffixes=marvesk.PATH_LIST_SUFFIXES)
        self.assertEqual(paths.expand("PATH=~/bin:~/sbin"), "PATH=/home/u/bin:/home/u/sbin")
        quoted = marvesk.Context(shell_quotes=True)
        self.assertEqual(quoted.expand("echo '~' ~"), "echo '~' /home/u")
        # No entries: a word only at the text's start, ended by "/" alone.
        self.assertEqual(marvesk.Context(prefixes=[], suffixes=[]).expand("~/a ~"), "/home/u/a ~")

    def test_module_functions_agree_with_os_path_where_the_rules_do(self):
        root = pwd.getpwnam("root").pw_dir
        for path in ["~", "~/x", "x/~", "~root", "~root/y", b"~/z"]:
            with self.subTest(path=path):
                self.assertEqual(marvesk.expanduser(path), os.path.expanduser(path))
        self.assertEqual(marvesk.expanduser("~root"), root)
        self.assertEqual(marvesk.contractuser("/home/u/x"), "~/x")
        self.assertEqual(marvesk.contractuser("/home/u2/x"), "/home/u2/x")

    def test_an_empty_home_variable_is_not_a_home(self):
        # os.path.expanduser takes HOME="" as the home; marvesk asks the
        # next source, the user database.
        os.environ["HOME"] = ""
        own = pwd.getpwuid(os.geteuid()).pw_dir
        self.assertEqual(os.path.expanduser("~/x"), "/x")
        self.assertEqual(marvesk.expanduser("~/x"), own.rstrip("/") + "/x")

    def test_spans_count_characters_of_a_str(self):
        ctx = marvesk.Context(home="/hé", named_dirs={"p": "/ß"})
        for text in ["é ~/a ~p", b"\xc3\xa9 ~/a ~p", "ab ~ cd"]:
            with self.subTest(text=text):
                result, spans = ctx.expand_spans(text)
                self.assertEqual(result, ctx.expand(text))
                self.assertTrue(spans)
                for s in spans:
                    word = text[s.text_start:s.text_start + s.text_len]
                    replaced = result[s.result_start:s.result_start + s.result_len]
                    self.assertEqual(ctx.expand_word(word), replaced)
        self.assertEqual(ctx.expand_spans("none"), ("none", []))


class Contraction(Environment):
    def setUp(self):
        super().setUp()
        self.ctx = marvesk.Context(named_dirs={"proj": "/srv/p"}, home_aliases=["/data/home/u"])

    def test_rows(self):
        for path, want in [("/data/home/u/src", "~/src"), ("/data/home/user2", "/data/home/user2"),
                           ("/data/home/u", "~"), ("/srv/p/x", "~proj/x"), ("rel", "rel"),
                           (b"/home/u/b", b"~/b")]:
            with self.subTest(path=path):
                self.assertEqual(self.ctx.contract(path), want)

    def test_every_path_of_a_text(self):
        self.assertEqual(
            self.ctx.contract_text("cd /home/u/src && ls /srv/p/a /home/user2 x/home/u"),
            "cd ~/src && ls ~proj/a /home/user2 x/home/u")
        paths = marvesk.Context(named_dirs={"proj": "/srv/p"}, prefixes=marvesk.PATH_LIST_PREFIXES,
                                suffixes=marvesk.PATH_LIST_SUFFIXES)
        self.assertEqual(paths.contract_text("PATH=/home/u/bin:/srv/p/bin:/usr/bin"),
                         "PATH=~/bin:~proj/bin:/usr/bin")
        quoted = marvesk.Context(shell_quotes=True)
        self.assertEqual(quoted.contract_text('echo "x /home/u/a" /home/u/c'),
                         'echo "x /home/u/a" ~/c')
        log = marvesk.Context(home="/home/u", prefixes=marvesk.FREE_TEXT_PREFIXES,
                              suffixes=marvesk.FREE_TEXT_SUFFIXES)
        line = 'File "/home/u/run.py", line 3 (cwd=/home/u/src) [/home/u/a, /etc/b]'
        self.assertEqual(log.contract_text(line), 'File "~/run.py", line 3 (cwd=~/src) [~/a, /etc/b]')
        self.assertEqual(log.expand(log.contract_text(line)), line)

    def test_user_table(self):
        passwd = "ann:x:1:1:Ann:/srv/ann:/bin/sh\r\n+::::::\n"
        for table in [passwd, passwd.encode()]:
            with self.subTest(table=table):
                ctx = marvesk.Context(user_table=table, user_database=False)
                self.assertEqual(ctx.expand("~ann/x ~bob"), "/srv/ann/x ~bob")
                self.assertEqual(ctx.complete("a"), ["ann"])
        with self.assertRaisesRegex(ValueError, "user_table: line 2 is not"):
            marvesk.Context(user_table="ann:x:1:1::/a:/bin/sh\nbob\n")
        with self.assertRaises(TypeError):
            marvesk.Context(user_table=["ann"])

    def test_rules(self):
        windows = marvesk.Context(rules="windows", home="C:\\Users\\Ann",
                                  named_dirs={"p": "C:\\P\\"})
        self.assertEqual(windows.expand("~\\x ~p\\y"), "C:\\Users\\Ann\\x C:\\P\\y")
        self.assertEqual(windows.contract("c:/users/ann/x"), "~/x")
        posix = marvesk.Context(rules="posix", home="/home/Ann")
        self.assertEqual(posix.expand("~\\x"), "~\\x")
        self.assertEqual(posix.contract("/home/ann/x"), "/home/ann/x")
        with self.assertRaisesRegex(ValueError, "rules: expected 'posix' or 'windows'"):
            marvesk.Context(rules="mac")
        with self.assertRaises(TypeError):
            marvesk.Context(rules=2)
        with self.assertRaises(ValueError):
            marvesk.Context(rules="windows", named_dirs={"a\\b": "/x"})

    def test_resolved_home(self):
        with tempfile.TemporaryDirectory() as top:
            real = os.path.realpath(top)
            os.mkdir(os.path.join(real, "real"))
            os.symlink(os.path.join(real, "real"), os.path.join(real, "link"))
            os.environ["HOME"] = os.path.join(real, "link")
            path = os.path.join(real, "real", "x")
            self.assertEqual(marvesk.Context(resolve_home=True).contract(path), "~/x")
            self.assertEqual(marvesk.Context().contract(path), path)


class Completion(Environment):
    def test_names(self):
        ctx = marvesk.Context(named_dirs={"alpha": "/a", "alps": "/b", "beta": "/c"},
                              user_database=False)
        self.assertEqual(ctx.complete("al"), ["alpha", "alps"])
        self.assertEqual(ctx.complete(b"al", max=1), [b"alpha"])
        self.assertEqual(ctx.complete("z"), [])
        self.assertEqual(ctx.complete_at("é ~al", 5), (2, 3, ["alpha", "alps"]))
        self.assertEqual(ctx.complete_at("é ~al/x", 1), (1, 0, []))
        with self.assertRaises(ValueError):
            ctx.complete_at("ab", 3)
        with self.assertRaises(ValueError):
            ctx.complete("a", max=-1)


class Home(Environment):
    def test_sources(self):
        S = marvesk.HomeSource
        self.assertEqual(marvesk.Context(home="/mine").home(), ("/mine", S.CONTEXT))
        self.assertEqual(marvesk.Context().home(), ("/home/u", S.VARIABLE))
        os.environ["USERPROFILE"] = "/prof"
        ctx = marvesk.Context(home_sources=[S.PROFILE, S.VARIABLE])
        self.assertEqual(ctx.home(), ("/prof", S.PROFILE))
        self.assertEqual(ctx.expand("~"), "/prof")
        del os.environ["USERPROFILE"]
        self.assertIsNone(marvesk.Context(home_sources=[S.PROFILE]).home())
        own = pwd.getpwuid(os.geteuid()).pw_dir
        self.assertEqual(marvesk.Context(home_sources=[S.EFFECTIVE_USER]).home(),
                         (own, S.EFFECTIVE_USER))
        by_name = marvesk.Context(home_sources=["effective", "home"]).home()
        self.assertEqual(by_name, (own, S.EFFECTIVE_USER))


class Errors(Environment):
    def test_a_word_that_fails(self):
        ctx = marvesk.Context(strict=True, user_database=False)
        for text, start, length, reason in [("a ~zz9/x b", 2, 4, marvesk.Reason.UNKNOWN_USER),
                                            (b"\xc3\xa9 ~zz9", 3, 4, marvesk.Reason.UNKNOWN_USER),
                                            ("\xe9 ~zz9", 2, 4, marvesk.Reason.UNKNOWN_USER)]:
            with self.subTest(text=text):
                with self.assertRaises(marvesk.ExpansionError) as caught:
                    ctx.expand(text)
                e = caught.exception
                self.assertIsInstance(e, FileNotFoundError)
                self.assertEqual((e.errno, e.start, e.length, e.reason), (2, start, length, reason))
                self.assertEqual(e.word, text[start:start + length])
                self.assertEqual(e.filename, e.word)
                self.assertEqual(e.strerror, "~zz9: no such user")
                self.assertEqual(str(e), "~zz9: no such user")
        for word in ["~zz9/x", "~zz9", b"~zz9"]:
            with self.subTest(word=word):
                with self.assertRaises(FileNotFoundError) as caught:
                    ctx.expand_word(word)
                e = caught.exception
                self.assertIsInstance(e, marvesk.ExpansionError)
                self.assertEqual((e.start, e.length, e.word), (0, 4, word[:4]))
        del os.environ["HOME"]
        with self.assertRaises(marvesk.ExpansionError) as caught:
            ctx.expand("~")
        self.assertEqual(caught.exception.reason, marvesk.Reason.NO_HOME)

    def test_bad_arguments(self):
        for kwargs in [{"home": ""}, {"home": "/a\0b"}, {"named_dirs": {"": "/x"}},
                       {"named_dirs": {"a/b": "/x"}}, {"prefixes": [""]},
                       {"home_sources": [99]}, {"home_sources": [1, 1]},
                       {"home_sources": [2**32 + 1]}, {"home_sources": ["nobody"]},
                       {"home_sources": ["context"]}, {"home_sources": ["home", 1]},
                       {"home_aliases": [""]}]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(ValueError):
                    marvesk.Context(**kwargs)
        for kwargs in [{"home": 3}, {"prefixes": "~"}, {"user_func": 3},
                       {"named_dirs": ["a"]}, {"home_sources": [1.5]},
                       {"home_sources": "home"}]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(TypeError):
                    marvesk.Context(**kwargs)
        for sources in [[2**32 + 1], ["nobody"], [1.5]]:
            with self.assertRaisesRegex((ValueError, TypeError), "^home_sources: "):
                marvesk.Context(home_sources=sources)
        with self.assertRaisesRegex(ValueError, "^cursor: "):
            marvesk.Context().complete_at("\xe9~", 3)
        with self.assertRaises(TypeError):
            marvesk.Context().expand(3)
        with self.assertRaises(TypeError):
            marvesk.Context().expand(pathlib.PurePosixPath("~"))  # a text, not a path


class UserFunction(Environment):
    def test_answers_and_exceptions(self):
        asked = []

        def users(name):
            asked.append(name)
            if name == "bad":
                raise KeyError(name)
            if name == "num":
                return 3
            return {"bob": "/b", "raw": b"/r\xff"}.get(name)

        ctx = marvesk.Context(user_func=users, user_database=False)
        self.assertEqual(ctx.expand("~bob ~raw ~none"), os.fsdecode(b"/b /r\xff ~none"))
        self.assertEqual(asked, ["bob", "raw", "none"])
        with self.assertRaises(KeyError):
            ctx.expand("~bad")
        with self.assertRaises(TypeError):
            ctx.expand("~num")
        self.assertEqual(ctx.expand("~bob"), "/b")  # nothing left over from the failures

    def test_a_function_that_holds_its_context_is_collected(self):
        finalized = []

        class Sentinel:
            def __del__(self):
                finalized.append(True)

        def make():
            holder = {"sentinel": Sentinel()}
            holder["ctx"] = marvesk.Context(user_func=lambda name: holder and None)
            return holder["ctx"].expand("~x")

        self.assertEqual(make(), "~x")
        gc.collect()
        self.assertEqual(finalized, [True])

    def test_a_function_is_released_with_its_context(self):
        finalized = []

        class Users:
            def __call__(self, name):
                return None

            def __del__(self):
                finalized.append(True)

        ctx = marvesk.Context(user_func=Users())
        self.assertEqual(ctx.expand("~x"), "~x")
        del ctx
        gc.collect()
        self.assertEqual(finalized, [True])

    def test_threads_share_a_context(self):
        ctx = marvesk.Context(user_func=lambda name: "/u/" + name, remember_users=True,
                              user_database=False)
        texts = ["~a%d/x ~ ~b%d" % (i, i % 7) for i in range(200)]
        want = [ctx.expand(t) for t in texts]
        results = {}

        def work(k):
            results[k] = [ctx.expand(t) for t in texts]

        threads = [threading.Thread(target=work, args=(k,)) for k in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual([results.get(k) for k in range(4)], [want] * 4)


class Boundary(Environment):
    """Text outside the words comes back as the very characters given,
    even where its bytes would not give it back."""

    def test_texts_that_their_bytes_do_not_give_back(self):
        ctx = marvesk.Context(home="/h", named_dirs={"p": "/srv/\xe9"}, user_database=False)
        for call, text, want in [
                (marvesk.expanduser, "x\udcc3\udca9y", "x\udcc3\udca9y"),
                (marvesk.expanduser, "a\ud800b", "a\ud800b"),
                (marvesk.expanduser, "~/\udcc3\udca9\ud83d", "/home/u/\udcc3\udca9\ud83d"),
                (ctx.expand, "a\ud800 ~", "a\ud800 /h"),
                (ctx.expand, "~p/\udcc3\udca9 \U0001F600 ~", "/srv/\xe9/\udcc3\udca9 \U0001F600 /h"),
                (ctx.expand, "~\ud800 \udcff", "~\ud800 \udcff"),
                (ctx.expand_word, "~p/\ud800", "/srv/\xe9/\ud800"),
                (ctx.contract, "/h/\ud800\udcc3\udca9", "~/\ud800\udcc3\udca9"),
                (ctx.contract, "/h2/\ud800", "/h2/\ud800"),
                (ctx.contract_text, "see /srv/\xe9/\udcc3\udca9 and /h \ud800", "see ~p/\udcc3\udca9 and ~ \ud800"),
                (marvesk.contractuser, "/home/u/\udcc3\udca9", "~/\udcc3\udca9")]:
            with self.subTest(call=call.__name__, text=text):
                self.assertEqual(call(text), want)
        result, spans = ctx.expand_spans("\ud800 ~p \udcc3\udca9 ~")
        self.assertEqual(result, "\ud800 /srv/\xe9 \udcc3\udca9 /h")
        self.assertEqual([tuple(s) for s in spans], [(2, 2, 2, 6), (8, 1, 12, 2)])
        self.assertEqual(ctx.complete_at("\ud800 ~", 3), (2, 1, ["p"]))

    def test_a_word_with_a_lone_surrogate_fails_as_itself(self):
        ctx = marvesk.Context(strict=True, user_database=False)
        with self.assertRaises(marvesk.ExpansionError) as caught:
            ctx.expand("a\udcc3\udca9 ~\ud800/x")
        e = caught.exception
        self.assertEqual((e.word, e.start, e.length), ("~\ud800", 4, 2))
        with self.assertRaises(marvesk.ExpansionError) as caught:
            ctx.expand_word("~\udcff\ud800")
        self.assertEqual(caught.exception.word, "~\udcff\ud800")

    def test_named_directories_of_other_scripts(self):
        dirs = {"n\xe9%d\u4e2d" % i: "/srv/\u00df%d" % i for i in range(200)}
        ctx = marvesk.Context(named_dirs=dirs, user_database=False)
        for i in (0, 117, 199):
            self.assertEqual(ctx.expand("~n\xe9%d\u4e2d/x" % i), "/srv/\u00df%d/x" % i)
            self.assertEqual(ctx.contract("/srv/\u00df%d/x" % i), "~n\xe9%d\u4e2d/x" % i)
        self.assertEqual(len(ctx.complete("n\xe9")), 200)


try:
    from hypothesis import given, settings, strategies
except ImportError:  # a machine without Debian's python3-hypothesis
    given = None


@unittest.skipIf(given is None, "hypothesis is not installed")
class BoundaryProperties(Environment):
    """Random texts with what the boundary could lose: lone surrogates,
    surrogate escapes, astral characters, NUL, bytes that are not UTF-8."""

    if given is not None:
        pieces = strategies.sampled_from(
            ["~", "~/", "~p", "~p/", " ", "/", "a", "\xe9", "\0", "\ud800", "\udfff",
             "\udcc3\udca9", "\udcff", "\U0001F600", "\ud83d", "\n", "\t"])
        texts = strategies.lists(pieces, max_size=12).map("".join)

        @settings(max_examples=300, deadline=None)
        @given(texts)
        def test_text_outside_the_words_is_kept(self, text):
            ctx = marvesk.Context(home="/h\xe9", named_dirs={"p": "/srv/p"}, user_database=False)
            result, spans = ctx.expand_spans(text)
            self.assertEqual(ctx.expand(text), result)
            t = r = 0
            for s in spans:
                self.assertEqual(result[r:s.result_start], text[t:s.text_start])
                t, r = s.text_start + s.text_len, s.result_start + s.result_len
            self.assertEqual(result[r:], text[t:])
            if "~" not in text:
                self.assertEqual(result, text)
            try:
                raw = os.fsencode(text)
            except UnicodeEncodeError:
                return
            if os.fsdecode(raw) == text:  # a text its bytes give back: the library's own
                self.assertEqual(result, os.fsdecode(ctx.expand(raw)))
                self.assertEqual(ctx.contract_text(text), os.fsdecode(ctx.contract_text(raw)))

        @settings(max_examples=200, deadline=None)
        @given(strategies.binary(max_size=24))
        def test_bytes_and_their_str_agree(self, raw):
            ctx = marvesk.Context(home="/h", user_database=False)
            text = os.fsdecode(raw)
            self.assertEqual(os.fsencode(ctx.expand(text)), ctx.expand(raw))
            self.assertEqual(os.fsencode(ctx.expand_word(text)), ctx.expand_word(raw))


@unittest.skipUnless(os.environ.get("MARVESK_NSS_WRAPPER"), "MARVESK_NSS_WRAPPER names no nss_wrapper")
class FailingUserDatabase(unittest.TestCase):
    """A user database that fails, through the platform's own lookup: in a
    process of its own, with nss_wrapper and records past the library's
    largest buffer (the test command names the wrapper)."""

    child = """
import marvesk, os, tracemalloc
ctx = marvesk.Context(home_sources=[marvesk.HomeSource.EFFECTIVE_USER])
try:
    ctx.expand("a ~huge/x")
except marvesk.ExpansionError as e:
    print(type(e).__name__, e.reason.name, e.start, e.word, str(e).startswith("~huge: the user database failed: "))
def fail(n):
    for _ in range(n):
        try:
            ctx.home()
        except OSError as e:
            last = e
    return last
print(type(fail(1)).__name__)
tracemalloc.start()
fail(100)
before = tracemalloc.get_traced_memory()[0]
fail(2000)
print("grows" if tracemalloc.get_traced_memory()[0] - before > 20000 else "kept")
"""

    def test_errors_of_the_lookup(self):
        import subprocess
        import sys
        with tempfile.TemporaryDirectory() as folder:
            passwd = os.path.join(folder, "passwd")
            group = os.path.join(folder, "group")
            huge = "/" + "h" * (1 << 20)
            with open(passwd, "w") as f:
                f.write("me:x:%d:1000::%s:/bin/sh\n" % (os.geteuid(), huge))
                f.write("huge:x:1006:1000::%s:/bin/sh\n" % huge)
            with open(group, "w") as f:
                f.write("users:x:1000:\n")
            env = dict(os.environ, LD_PRELOAD=os.environ["MARVESK_NSS_WRAPPER"],
                       NSS_WRAPPER_PASSWD=passwd, NSS_WRAPPER_GROUP=group)
            run = subprocess.run([sys.executable, "-c", self.child], env=env, capture_output=True,
                                 text=True, timeout=120)
        self.assertEqual(run.stdout.split("\n"),
                         ["ExpansionError LOOKUP 2 ~huge True", "OSError", "kept", ""], run.stderr)


class Package(unittest.TestCase):
    def test_metadata(self):
        self.assertEqual(marvesk.__version__, "1.2.0")
        here = os.path.dirname(marvesk.__file__)
        for name in ["py.typed", "__init__.pyi"]:
            self.assertTrue(os.path.exists(os.path.join(here, name)), name)
        self.assertEqual(marvesk.PATH_LIST_SUFFIXES, (" ", "\n", ":"))
        # One build for CPython 3.10 and later: the limited API's.
        if os.name == "posix":
            self.assertTrue(marvesk._marvesk.__file__.endswith(".abi3.so"), marvesk._marvesk.__file__)
        # The distribution installed beside the package carries the licence.
        import importlib.metadata
        site = os.path.dirname(here)
        installed = [d for d in importlib.metadata.distributions(path=[site])
                     if d.metadata["Name"] == "marvesk"]
        self.assertEqual(len(installed), 1)
        self.assertIn("MIT", installed[0].read_text("LICENSE") or "")


if __name__ == "__main__":
    unittest.main()
