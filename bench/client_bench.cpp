// Decoding speed of the two largest answers the program reads: a run log at
// the 8 MiB cap, beside the floors simdjson sets for it, and a company's task
// list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <string_view>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "tui/orvane/decode.hpp"
#include "tui/orvane/runlog.hpp"

namespace {

// Mostly text deltas, with a tool call, a message and turn events between.
std::string runLog8MiB() {
  // The loop below stops at the first line that reaches the target, so the log overshoots by part
  // of one line; the resize at the end cuts it back to exactly 8 MiB, which usually leaves the
  // last line cut short.
  const std::size_t target = 8 * 1024 * 1024;
  std::string log;
  // The extra 4 KiB is room for the line that crosses the target, so the string is not reallocated
  // while it grows.
  log.reserve(target + 4096);
  auto line = [&](int i, const nlohmann::json& event) {
    // The minute and second come from the line index: i = 125 gives minute 10 + 125 / 60 % 50 = 12
    // and second 10 + 125 % 50 = 35, so "2026-03-04T10:12:35.123Z". The event is dumped to a
    // string inside the envelope, so a reader must parse each line twice.
    nlohmann::json env = {{"ts", "2026-03-04T10:" + std::to_string(10 + i / 60 % 50) + ":" +
                                     std::to_string(10 + i % 50) + ".123Z"},
                          {"stream", "stdout"},
                          {"chunk", event.dump()}};
    log += env.dump();
    log += '\n';
  };
  // Each block of 40 lines is a turn: index 0 starts it, 1 opens a message, 20 is a tool call, 39
  // ends it, and the other 36 are text deltas; i = 41 gives 41 % 40 = 1, a message start.
  for (int i = 0; log.size() < target; ++i) {
    switch (i % 40) {
      case 0:
        line(i, {{"type", "turn_start"}});
        break;
      case 1:
        line(i,
             {{"type", "message_start"},
              {"message",
               {{"role", "assistant"}, {"content", {{{"type", "text"}, {"text", "Planning"}}}}}}});
        break;
      case 20:
        line(i, {{"type", "tool_call"}, {"name", "bash"}, {"args", {{"cmd", "make -j2 test"}}}});
        break;
      case 39:
        line(i, {{"type", "turn_end"}});
        break;
      default:
        line(i, {{"type", "message_update"},
                 {"assistantMessageEvent",
                  {{"type", "text_delta"},
                   {"delta", i % 7 == 0 ? "the build passes.\n" : "checking the next file "}}}});
    }
  }
  log.resize(target);
  return log;
}

// The log is built once, outside the timed loop, so only decoding is measured.
void BM_decodeRunLog_8MiB(benchmark::State& state) {
  const std::string log = runLog8MiB();
  for (auto _ : state) {
    auto entries = orvane::decodeRunLog(log);
    benchmark::DoNotOptimize(entries);
  }
  // Bytes per iteration let the report show throughput, which the floor benchmarks below report
  // the same way for comparison.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_decodeRunLog_8MiB)->Unit(benchmark::kMillisecond);

// Floors under BM_decodeRunLog_8MiB: simdjson reading every envelope and every
// chunk, touching each value the decoder reads and building nothing.
// bench/runlog.sh prints the ratios. This one builds simdjson's tree, as the
// decoder does, so the gap to it is the decoder's own work.
std::size_t touch(simdjson::dom::element e, std::string_view key) {
  std::string_view s;
  return e[key].get_string().get(s) ? 0 : s.size();
}

void BM_runLogFloorDom_8MiB(benchmark::State& state) {
  const std::string log = runLog8MiB();
  // simdjson reads past the end of its input, so the log is copied once with SIMDJSON_PADDING
  // bytes after it; every line's tail then lies inside the padded buffer.
  const simdjson::padded_string padded(log);
  // The envelope and the chunk each have their own parser, each reused across all lines so its
  // buffers are allocated once.
  simdjson::dom::parser outer;
  simdjson::dom::parser inner;
  std::string chunk;
  for (auto _ : state) {
    std::size_t seen = 0;
    std::string_view text(padded.data(), padded.size());
    while (!text.empty()) {
      // find gives npos on a last line without a newline; min turns that into the rest of the
      // text.
      std::size_t nl = std::min(text.find('\n'), text.size());
      simdjson::dom::element env;
      // With realloc_if_needed false the parser reads the line in place instead of copying it,
      // which is allowed because the padded string holds bytes after every line.
      if (!outer.parse(text.data(), nl, false).get(env)) {
        std::string_view c;
        seen += touch(env, "ts") + touch(env, "stream");
        // The chunk is a JSON string whose unescaped value is itself JSON; copying it into a
        // reused buffer with padding appended gives the inner parse the slack it needs.
        if (!env["chunk"].get_string().get(c)) {
          chunk.assign(c);
          chunk.append(simdjson::SIMDJSON_PADDING, ' ');
          simdjson::dom::element ev;
          if (!inner.parse(chunk.data(), c.size(), false).get(ev)) {
            seen += touch(ev, "type");
            simdjson::dom::element ame;
            // A missing member is an error here, so each event touches only the members it has.
            if (!ev["assistantMessageEvent"].get(ame))
              seen += touch(ame, "type") + touch(ame, "delta");
            simdjson::dom::element message;
            if (!ev["message"].get(message)) {
              seen += touch(message, "role");
              simdjson::dom::array content;
              if (!message["content"].get_array().get(content)) {
                for (simdjson::dom::element item : content)
                  seen += touch(item, "type") + touch(item, "text");
              }
            }
          }
        }
      }
      // Steps past the newline; on a last line without one, nl + 1 exceeds the size and min
      // empties the view, ending the loop.
      text.remove_prefix(std::min(nl + 1, text.size()));
    }
    // Zero means no line parsed or none held a string member, so the timing would not stand for
    // any real work.
    if (seen == 0) state.SkipWithError("nothing was read");
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_runLogFloorDom_8MiB)->Unit(benchmark::kMillisecond);

// The on-demand parser, which builds no tree: the floor the goal is set on.
std::size_t touch(simdjson::ondemand::object o, std::string_view key) {
  // Same measure as the DOM touch, read from an on-demand object; find_field_unordered finds the
  // key whatever its position.
  std::string_view s;
  return o.find_field_unordered(key).get_string().get(s) ? 0 : s.size();
}

void BM_runLogFloor_8MiB(benchmark::State& state) {
  const std::string log = runLog8MiB();
  const simdjson::padded_string padded(log);
  simdjson::ondemand::parser outer;
  simdjson::ondemand::parser inner;
  std::string chunk;
  for (auto _ : state) {
    std::size_t seen = 0;
    std::string_view text(padded.data(), padded.size());
    while (!text.empty()) {
      std::size_t nl = std::min(text.find('\n'), text.size());
      simdjson::ondemand::document env;
      simdjson::ondemand::object eo;
      // The capacity argument tells simdjson how many bytes it may read, the line plus padding,
      // all inside the padded string; both the document and its object must succeed.
      if (!outer.iterate(text.data(), nl, nl + simdjson::SIMDJSON_PADDING).get(env) &&
          !env.get_object().get(eo)) {
        std::string_view c;
        seen += touch(eo, "ts") + touch(eo, "stream");
        if (!eo.find_field_unordered("chunk").get_string().get(c)) {
          chunk.assign(c);
          chunk.append(simdjson::SIMDJSON_PADDING, ' ');
          simdjson::ondemand::document ev;
          simdjson::ondemand::object o;
          // The chunk buffer holds c.size() bytes of JSON followed by the padding, so its full
          // size is the capacity.
          if (!inner.iterate(chunk.data(), c.size(), chunk.size()).get(ev) &&
              !ev.get_object().get(o)) {
            seen += touch(o, "type");
            simdjson::ondemand::object ame;
            if (!o.find_field_unordered("assistantMessageEvent").get_object().get(ame))
              seen += touch(ame, "type") + touch(ame, "delta");
            simdjson::ondemand::object message;
            if (!o.find_field_unordered("message").get_object().get(message)) {
              seen += touch(message, "role");
              simdjson::ondemand::array content;
              if (!message.find_field_unordered("content").get_array().get(content)) {
                for (auto item : content) {
                  simdjson::ondemand::object io;
                  // Content items that are not objects are skipped.
                  if (!item.get_object().get(io)) seen += touch(io, "type") + touch(io, "text");
                }
              }
            }
          }
        }
      }
      text.remove_prefix(std::min(nl + 1, text.size()));
    }
    if (seen == 0) state.SkipWithError("nothing was read");
    benchmark::DoNotOptimize(seen);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(log.size()));
}
BENCHMARK(BM_runLogFloor_8MiB)->Unit(benchmark::kMillisecond);

// Description is 67 copies of a 30-byte sentence, 2010 bytes, so each issue carries a large text
// member like a real answer.
void BM_decodeIssues_1000(benchmark::State& state) {
  nlohmann::json issues = nlohmann::json::array();
  std::string description;
  while (description.size() < 2000) description += "Make the board show blockers. ";
  for (int i = 0; i < 1000; ++i) {
    issues.push_back(
        {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
         {"identifier", "TSK-" + std::to_string(i)},
         {"title", "Task number " + std::to_string(i)},
         {"description", description},
         {"status", i % 3 == 0 ? "done" : "todo"},
         {"priority", "medium"},
         {"projectId", "p1"},
         {"parentId", nullptr},
         {"assigneeAgentId", "a1"},
         {"assigneeUserId", nullptr},
         {"updatedAt", "2026-03-04T10:11:12.000Z"},
         {"currentExecutionWorkspace",
          i % 2 ? nlohmann::json(nullptr) : nlohmann::json({{"cwd", "/w"}, {"branchName", "b"}})}});
  }
  // Serialised once; the loop times only decoding.
  const std::string text = issues.dump();
  for (auto _ : state) {
    auto decoded = orvane::decode::decodeJSON<std::vector<orvane::Issue>>(text);
    // A failed decode or a short list marks the run as errored rather than timing a failure.
    if (!decoded || decoded->size() != 1000) state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_decodeIssues_1000)->Unit(benchmark::kMillisecond);

}  // namespace
