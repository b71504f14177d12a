// Runs the library and the reference model side by side in one world: the
// tables, HOME, the users and the hook that a model_world describes.
#ifndef MARVESK_TESTS_MODEL_HARNESS_H
#define MARVESK_TESTS_MODEL_HARNESS_H

#include <string>

#include "reference_model.h"

// Expands `line` with tilde_expand and tilde_expand_word (up to its first
// NUL), and with tilde_context_expand and tilde_context_expand_word (whole,
// with a context set up from `world`), in `world`: its tables, hook and HOME
// in force, its users in the fake user database; contracts it, and the
// home for "~" and each named directory followed by it, with
// tilde_context_contract, and expands a contraction that changed its path
// back with tilde_context_expand_word, which must give the path. Compares
// results, errors and calls with the model's. The library's settings and
// HOME are as before when it returns. Returns an empty string when all
// agree, else what differs.
std::string compare_with_model(const model_world &world, const std::string &line);

// What tilde_context_expand (or with `as_word`, tilde_context_expand_word)
// makes of `text` with a context set up from `world`, in `world`: the
// result, the calls on the fake user database and the user function, and
// the error (-1 when the context could not be set up).
model_result context_expansion(const model_world &world, const std::string &text, bool as_word);

// What tilde_context_expand_spans makes of `text`: the result, and in
// `calls` what is wrong with the spans (empty when they are right: in
// order, each a change, and the text with each span's text part replaced
// by its result part is the result).
model_result context_spans(const model_world &world, const std::string &text);

// Compares tilde_context_complete_at at every cursor of `text`, with a
// context set up from `world` (whose lookups must not fail), with the words
// that the model finds and the names that complete them: the named
// directories' and, with the database, the users'. Returns an empty
// string when all agree, else what differs.
std::string compare_completion_at_with_model(const model_world &world, const std::string &text);

// The same for tilde_context_contract.
model_result context_contraction(const model_world &world, const std::string &path);
model_result context_text_contraction(const model_world &world, const std::string &text);

#endif
