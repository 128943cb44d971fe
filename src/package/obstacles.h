#pragma once
// Obstacle words: names of things in the character's way that the game may speak while it walks.
//
//   package::enable_obstacles({"wall", "Stone Gate"});   // one speech handler over all words
//   // the game says "The Wall blocks you." -> obstacle_detected() is true; the walking leg takes it
//   package::clear_obstacles();     // forgets the words; the handler keeps its pattern
//   package::disable_obstacles();   // removes the handler and forgets the words
//
// One handler serves every word, so a spoken line costs one search however many words there are. The
// words, the handler and the flag belong to the process: a run's start and stop leave them alone.
#include <memory>
#include <string>
#include <vector>

#include "base/regex.h"

namespace corvel::package {

// The pattern over the words: each word as "\b" + the word escaped as Python's re.escape does + "\b",
// joined by "|". A word that is empty or only blanks is left out (it would match nearly every line);
// "" when no word is left.
std::string obstacle_pattern(const std::vector<std::string>& words);

// Adds the words, lower-cased (not trimmed), each kept once, after those already registered.
void add_obstacle_words(const std::vector<std::string>& names);
// add_obstacle_words, then replaces the obstacle handler by one over every registered word (none when
// no word makes a pattern).
void enable_obstacles(const std::vector<std::string>& names);
// Removes the handler and forgets the words; the flag stays as it is.
void disable_obstacles();
// Forgets the words only: the handler keeps the pattern it was registered with.
void clear_obstacles();

// The registered words, in order of registration.
std::vector<std::string> obstacle_words();
// The compiled pattern of the registered obstacle handler; null while none is registered.
std::shared_ptr<const Regex> obstacle_handler();

// The handler: raises the obstacle flag first, then prints "[nav] obstacle heard: " + the match.
void handle_obstacle(const RegexMatch& match);

}  // namespace corvel::package
