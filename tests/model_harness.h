// Runs the library and the reference model side by side in one world: the
// tables, HOME, the users and the hook that a model_world describes.
#ifndef MARVESK_TESTS_MODEL_HARNESS_H
#define MARVESK_TESTS_MODEL_HARNESS_H

#include <string>

#include "reference_model.h"

// Makes `world` the library's and the fake user database's, until the next
// call. The world must outlive the checks made in it.
void install_world(const model_world &world);

// Puts the library's settings and HOME back as they were at program start.
void restore_defaults();

// Expands `line` with tilde_expand and with tilde_expand_word in the world
// installed last, and compares results and calls with the model's. Returns
// an empty string when all agree, else what differs.
std::string compare_with_model(const model_world &world, const std::string &line);

#endif
