// Run transcripts as an agent's process writes them: one JSON envelope per
// line around each chunk, the coding agent's events inside, the model's text
// arriving in many small deltas.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "standin/company.hpp"

namespace standin {

// One turn of the agent: what it thinks, what it says, the tools it calls.
struct Turn {
  std::string thinking;
  std::string text;
  std::vector<std::string> tools;
};

// The transcript of a run that starts at `start` with `prompt`; a finished
// run closes with agent_end. Ends with a newline.
std::string transcript(Time start, const std::string& prompt, const std::vector<Turn>& turns,
                       bool finished = true);

// A transcript of exactly `bytes` bytes, made of whole turns and one plain
// filler line at the end.
std::string transcriptOfSize(Time start, std::size_t bytes);

}  // namespace standin
