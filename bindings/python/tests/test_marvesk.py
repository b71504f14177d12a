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
                self.assertIsInstance(e, OSError)
                self.assertEqual((e.errno, e.start, e.length, e.reason), (2, start, length, reason))
                self.assertEqual(e.word, text[start:start + length])
                self.assertEqual(str(e), "[Errno 2] ~zz9: no such user")
        with self.assertRaises(marvesk.ExpansionError) as caught:
            ctx.expand_word("~zz9/x")
        self.assertEqual((caught.exception.start, caught.exception.length), (0, 4))
        del os.environ["HOME"]
        with self.assertRaises(marvesk.ExpansionError) as caught:
            ctx.expand("~")
        self.assertEqual(caught.exception.reason, marvesk.Reason.NO_HOME)

    def test_bad_arguments(self):
        for kwargs in [{"home": ""}, {"home": "/a\0b"}, {"named_dirs": {"": "/x"}},
                       {"named_dirs": {"a/b": "/x"}}, {"prefixes": [""]},
                       {"home_sources": [99]}, {"home_sources": [1, 1]},
                       {"home_aliases": [""]}]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(ValueError):
                    marvesk.Context(**kwargs)
        for kwargs in [{"home": 3}, {"prefixes": "~"}, {"user_func": 3},
                       {"named_dirs": ["a"]}]:
            with self.subTest(kwargs=kwargs):
                with self.assertRaises(TypeError):
                    marvesk.Context(**kwargs)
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


class Package(unittest.TestCase):
    def test_metadata(self):
        self.assertEqual(marvesk.__version__, "1.2.0")
        here = os.path.dirname(marvesk.__file__)
        for name in ["py.typed", "__init__.pyi"]:
            self.assertTrue(os.path.exists(os.path.join(here, name)), name)
        self.assertEqual(marvesk.PATH_LIST_SUFFIXES, (" ", "\n", ":"))


if __name__ == "__main__":
    unittest.main()
