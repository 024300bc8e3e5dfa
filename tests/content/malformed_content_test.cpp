// Damaged scenes and templates: real content files, mutated many ways. Each load either works
// or is refused with one error that names a file and a JSON path; the open scene stays, and
// nothing crashes, throws out or hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/wiring/game_host.h"
#include "flow/shared_flags.h"
#include "platform/core/log.h"
#include "tests/support/temp_dir.h"

namespace salvo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Binary mode keeps the bytes exactly as stored. A file that cannot be opened reads as an empty
// string, which json::parse in the tests then rejects by throwing.
std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The temporary stream is flushed and closed at the end of this statement, so the load that
// follows sees the whole text.
void writeText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// Every node of a document by JSON pointer, the root first.
void collect(const json& j, const json::json_pointer& at, std::vector<json::json_pointer>& out) {
  // Parents are listed before their children: {"a": [1]} gives "", "/a" and "/a/0". The entries
  // are paths, not addresses, so they can be looked up in any copy of the document.
  out.push_back(at);
  if (j.is_object()) {
    for (auto& [k, v] : j.items()) collect(v, at / k, out);
  } else if (j.is_array()) {
    for (size_t i = 0; i < j.size(); ++i) collect(j[i], at / i, out);
  }
}

// The brackets balance, so the result stays valid JSON and only its depth is unusual: nested(2,
// "1") is "[[1]]".
std::string nested(int depth, const std::string& inner) {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

// A chain of `depth` objects, each the only child of the one before, as file text (a json
// value that deep would itself recurse when copied).
std::string childChain(int depth) {
  // childChain(1) gives {"name": "Link", "children": [{"name": "Leaf"}]}: the leaf comes on top of
  // the `depth` links.
  std::string text;
  for (int i = 0; i < depth; ++i) text += R"({"name": "Link", "children": [)";
  text += R"({"name": "Leaf"})";
  for (int i = 0; i < depth; ++i) text += "]}";
  return text;
}

// One deterministic mutation of a document; returns the new file text and says what it did.
struct Mutator {
  // The fixed seed gives each new Mutator the same sequence. Every pick advances it, so adding a
  // pick or a kind changes all the mutations after it.
  std::mt19937 rng{20240611};

  // n must be at least 1, because n - 1 wraps around for 0. Callers pass sizes they have checked
  // or that cannot be zero.
  size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); }

  // The edits go into the copy `d`, so mutations of the same document never pile up. A kind that
  // finds no fitting node breaks out of the switch and returns the text unchanged.
  std::string mutate(const json& doc, int kind, std::string& what) {
    json d = doc;
    std::vector<json::json_pointer> nodes;
    collect(d, json::json_pointer(), nodes);
    // Chooses evenly among the nodes that satisfy the predicate, or returns null when none does.
    // The result points into `nodes` and stays usable while `d` is edited.
    auto pickWhere = [&](auto pred) -> const json::json_pointer* {
      std::vector<const json::json_pointer*> fit;
      for (auto& p : nodes)
        if (pred(p, d.at(p))) fit.push_back(&p);
      return fit.empty() ? nullptr : fit[pick(fit.size())];
    };
    // The root has no parent to be removed from, and asking an empty pointer for its last token
    // would throw.
    auto notRoot = [](const json::json_pointer& p, const json&) { return !p.empty(); };
    switch (kind) {
      case 0: {  // delete a key or an array element
        const auto* p = pickWhere(notRoot);
        if (!p) break;
        json& parent = d.at(p->parent_pointer());
        what = "delete " + p->to_string();
        // An object erases by key, but an array needs a number, so the last token of "/objects/3"
        // is converted to the index 3.
        if (parent.is_object())
          parent.erase(p->back());
        else
          parent.erase(static_cast<size_t>(std::stoul(p->back())));
        return d.dump(1);
      }
      case 1: {  // another type
        const auto* p = pickWhere(notRoot);
        if (!p) break;
        static const json kinds[] = {nullptr, true, 7, -3.5, "x", json::array(), json::object()};
        json& v = d.at(*p);
        json repl = kinds[pick(std::size(kinds))];
        // A replacement of the same json type becomes "x". A string value always gets 7, whatever
        // was picked, because "x" would leave it a string.
        if (repl.type() == v.type()) repl = "x";
        if (v.is_string()) repl = 7;
        what = "retype " + p->to_string() + " to " + repl.dump();
        v = repl;
        return d.dump(1);
      }
      case 2: {  // truncated file
        std::string text = doc.dump(1);
        // The cut lies between 0 (an empty file) and size - 1. The dump ends in its closing brace
        // with no newline, so each cut of an object document leaves broken JSON.
        size_t cut = pick(text.size());
        what = "truncate at byte " + std::to_string(cut);
        return text.substr(0, cut);
      }
      case 3: {  // a reference (object path or template) to something missing
        // Any string fits, names included, so some of these edits do no harm and the scene may
        // still load. Only a value under the key "prefab" gets a template path.
        const auto* p =
            pickWhere([](const json::json_pointer&, const json& v) { return v.is_string(); });
        if (!p) break;
        json& v = d.at(*p);
        v = p->back() == "prefab" ? "Prefabs/NoSuchTemplate" : "No/Such/Object";
        what = "missing reference at " + p->to_string();
        return d.dump(1);
      }
      case 4: {  // extreme numbers
        const auto* p =
            pickWhere([](const json::json_pointer&, const json& v) { return v.is_number(); });
        if (!p) break;
        // These sit at the edges of the number types: 1e39 fits a double but not a float,
        // 2147483648 is one above the largest 32-bit int and -2147483649 one below the smallest.
        static const json extremes[] = {-1,
                                        -1e9,
                                        1e308,
                                        -1e308,
                                        1e39,
                                        2147483648LL,
                                        -2147483649LL,
                                        json(std::numeric_limits<long long>::max()),
                                        json(std::numeric_limits<long long>::min()),
                                        json(std::numeric_limits<unsigned long long>::max()),
                                        -0.0};
        json e = extremes[pick(std::size(extremes))];
        what = "number " + e.dump() + " at " + p->to_string();
        d.at(*p) = e;
        return d.dump(1);
      }
      case 5: {  // deep nesting in place of a value
        const auto* p = pickWhere(notRoot);
        if (!p) break;
        what = "deep nesting at " + p->to_string();
        json copy = d;
        // A marker string holds the place and the nesting is spliced into the dumped text, so no
        // json value 20000 levels deep is ever built or copied.
        copy.at(*p) = "@@NEST@@";
        std::string text = copy.dump(1);
        // The marker is 8 characters plus 2 quotes, hence the 10 skipped after it. The search
        // relies on the content not containing the marker itself.
        size_t at = text.find("\"@@NEST@@\"");
        return text.substr(0, at) + nested(20000, "1") + text.substr(at + 10);
      }
      case 6: {  // an empty array
        const auto* p = pickWhere(
            [](const json::json_pointer&, const json& v) { return v.is_array() && !v.empty(); });
        if (!p) break;
        what = "empty array at " + p->to_string();
        d.at(*p) = json::array();
        return d.dump(1);
      }
      case 7: {  // null where an object stands
        const auto* p = pickWhere([](const json::json_pointer& at, const json& v) {
          return !at.empty() && v.is_object();
        });
        if (!p) break;
        what = "null for the object at " + p->to_string();
        d.at(*p) = nullptr;
        return d.dump(1);
      }
    }
    what = "unchanged";
    return doc.dump(1);
  }
  // Must equal the number of cases in mutate: the tests cycle through i % kKinds, and a kind
  // without a case would only return the unchanged text.
  static constexpr int kKinds = 8;
};

class MalformedContent : public ::testing::Test {
 protected:
  // Works on a copy of the content, since the tests write files into it. Index 0 is the good level
  // that stays open; index 1 is a file that loadScene writes before each use. The flags are
  // cleared first because they are shared between tests.
  void SetUp() override {
    resetSharedFlags();
    content_ = fs::path(dir_.path()) / "content";
    fs::copy(SALVO_CONTENT_DIR, content_, fs::copy_options::recursive);
    HostOptions o;
    o.dataDir = dir_ / "data";
    o.contentDir = content_.string();
    o.recordOnlyAnalytics = true;
    o.logToFile = false;
    host_ = std::make_unique<GameHost>(o);
    engine().setBuildList({"scenes/Level1.json", "scenes/Fuzz.json"});
    std::string err;
    ASSERT_TRUE(engine().loadSceneNow(0, &err)) << err;
  }
  void TearDown() override {
    // The host goes before the flags are reset, so nothing it does while shutting down can carry
    // over into the next test.
    host_.reset();
    resetSharedFlags();
  }
  Engine& engine() { return host_->engine(); }

  // "FILE: /json/path: ..." with FILE a content file, or a refused resource path.
  void expectNamedError(const std::string& err, const std::string& what) {
    // Accepts, for example, "scenes/Fuzz.json: /objects/0/active: ...", and also a bare "/" for
    // the document root. The match is anchored, so the file must come first.
    static const std::regex named(R"(^(\S.*\.json|resource "[^"]*"): /[^ :]*: )");
    EXPECT_TRUE(std::regex_search(err, named)) << what << "\n" << err;
  }

  // Loads the text as build index 1 over the open Level1; true when it loaded.
  bool loadScene(const std::string& text, const std::string& what) {
    writeText(content_ / "scenes" / "Fuzz.json", text);
    // Level1 must be open on entry. A refused load has to leave this very Scene object in place,
    // not an equal one built again.
    Scene* before = &engine().scene();
    // Cleared so that the count of one line further down covers this load alone.
    log::clearRecent();
    std::string err;
    bool ok = false;
    try {
      ok = engine().loadSceneNow(1, &err);
    } catch (const std::exception& e) {
      // An escaped exception is recorded with the mutation's name and the loop goes on, instead of
      // ending the whole test. It counts as refused in the totals.
      ADD_FAILURE() << what << ": exception escaped: " << e.what();
      return false;
    }
    if (!ok) {
      EXPECT_EQ(&engine().scene(), before) << what;
      EXPECT_EQ(engine().activeSceneIndex(), 0) << what;
      EXPECT_EQ(log::recent().size(), 1u) << what;
      expectNamedError(err, what);
      return false;
    }
    // A scene that loads also plays a few frames; then Level1 comes back.
    try {
      engine().runFrames(3);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": exception escaped a frame: " << e.what();
    }
    std::string err0;
    // The next call compares against index 0, so Level1 is restored even when a frame threw.
    EXPECT_TRUE(engine().loadSceneNow(0, &err0)) << err0;
    return true;
  }

  // Loads the text as a fresh template and, when it is accepted, instantiates it into the open
  // scene for a frame or two.
  bool loadTemplate(const std::string& text, const std::string& what) {
    // A new path for each text, so a result the engine holds for an earlier one cannot answer for
    // this one.
    std::string res = "Prefabs/Fuzz" + std::to_string(++templates_);
    writeText(content_ / (res + ".json"), text);
    log::clearRecent();
    const Prefab* p = nullptr;
    try {
      p = engine().loadPrefab(res);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": exception escaped: " << e.what();
      return false;
    }
    if (!p) {
      // loadPrefab signals refusal only by null, so the error text is taken from the log. The
      // prefix is cut off because expectNamedError wants the file name first.
      auto lines = log::recent();
      EXPECT_EQ(lines.size(), 1u) << what;
      if (!lines.empty()) {
        const std::string prefix = "template not loaded: ";
        EXPECT_EQ(lines[0].rfind(prefix, 0), 0u) << lines[0];
        expectNamedError(lines[0].substr(prefix.size()), what);
      }
      return false;
    }
    try {
      ObjectRef o = engine().instantiate(*p, Vec3{0, 3, 0}, Quat{});
      engine().runFrames(2);
      // The object's own scripts may have removed it during the two frames. destroy takes effect
      // in a tick, hence the extra frame.
      if (alive(o)) engine().destroy(o.get());
      engine().runFrames(1);
    } catch (const std::exception& e) {
      ADD_FAILURE() << what << ": exception escaped: " << e.what();
    }
    EXPECT_EQ(engine().activeSceneIndex(), 0) << what;
    return true;
  }

  // Declared first and so destroyed last: the folder outlives the host that uses it.
  test::TempDir dir_;
  fs::path content_;
  std::unique_ptr<GameHost> host_;
  int templates_ = 0;
};

TEST_F(MalformedContent, MutatedScenesLoadOrAreRefusedByName) {
  Mutator m;
  int refused = 0, loaded = 0;
  for (const char* file : {"scenes/Level1.json", "scenes/Level57.json"}) {
    json doc = json::parse(readText(content_ / file));
    // With 8 kinds, 120 rounds try each kind 15 times per file, 240 loads in all. The generator is
    // not restarted for the second file.
    for (int i = 0; i < 120; ++i) {
      std::string what;
      std::string text = m.mutate(doc, i % Mutator::kKinds, what);
      SCOPED_TRACE(std::string(file) + ": " + what);
      (loadScene(text, what) ? loaded : refused)++;
      if (HasFatalFailure()) return;
    }
  }
  // The mutations reach both outcomes, so neither check above ran idle.
  EXPECT_GT(refused, 100);
  EXPECT_GT(loaded, 10);
}

TEST_F(MalformedContent, MutatedTemplatesLoadOrAreRefusedByName) {
  Mutator m;
  int refused = 0, loaded = 0;
  for (const char* file : {"Prefabs/Gate.json", "Prefabs/Cannon.json", "Prefabs/CatchRing.json"}) {
    json doc = json::parse(readText(content_ / file));
    // Six rounds of each kind per template, 144 loads over the three files.
    for (int i = 0; i < 48; ++i) {
      std::string what;
      std::string text = m.mutate(doc, i % Mutator::kKinds, what);
      SCOPED_TRACE(std::string(file) + ": " + what);
      (loadTemplate(text, what) ? loaded : refused)++;
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(refused, 40);
  EXPECT_GT(loaded, 10);
}

// Whole-file damage and structural traps the random mutations are unlikely to hit.
TEST_F(MalformedContent, BrokenFilesAndLoopsAreRefused) {
  // Three kinds of loop: a template that is its own child, two that contain each other, and one
  // that names itself through a component field instead of a child.
  writeText(content_ / "Prefabs/SelfLoop.json",
            R"({"name": "SelfLoop", "children": [{"prefab": "Prefabs/SelfLoop"}]})");
  writeText(content_ / "Prefabs/LoopA.json",
            R"({"name": "LoopA", "children": [{"prefab": "Prefabs/LoopB"}]})");
  writeText(content_ / "Prefabs/LoopB.json",
            R"({"name": "LoopB", "children": [{"prefab": "Prefabs/LoopA"}]})");
  writeText(content_ / "Prefabs/FieldLoop.json",
            R"({"name": "FieldLoop", "components": [{"type": "CannonScript",
                 "cannonball": "Prefabs/FieldLoop"}]})");
  struct Case {
    const char* what;
    std::string text;
  };
  std::vector<Case> cases = {
      {"empty file", ""},
      {"not JSON", "\x01\x02\xff garbage"},
      {"null", "null"},
      {"an array", "[]"},
      {"no objects", "{}"},
      {"objects null", R"({"objects": null})"},
      {"object entry null", R"({"objects": [null]})"},
      {"component null", R"({"objects": [{"components": [null]}]})"},
      {"component type a number", R"({"objects": [{"components": [{"type": 5}]}]})"},
      {"template outside the content folder", R"({"objects": [{"prefab": "../build"}]})"},
      {"template by absolute path", R"({"objects": [{"prefab": "/etc/passwd"}]})"},
      {"template empty path", R"({"objects": [{"prefab": ""}]})"},
      {"template that contains itself", R"({"objects": [{"prefab": "Prefabs/SelfLoop"}]})"},
      {"templates that contain each other", R"({"objects": [{"prefab": "Prefabs/LoopA"}]})"},
      {"override of a missing child",
       R"({"objects": [{"prefab": "Prefabs/Gate", "overrides": {"Nope": {"active": false}}}]})"},
      {"override null", R"({"objects": [{"prefab": "Prefabs/Gate", "overrides": {"": null}}]})"},
      {"a number beyond a double", R"({"objects": [{"transform": {"position": [1e400, 0, 0]}}]})"},
      {"a float field beyond a float", R"({"objects": [{"transform": {"scale": [1e39, 1, 1]}}]})"},
      {"an int field beyond an int",
       R"({"objects": [{"prefab": "Prefabs/Gate", "components": [{"type": "Green", "c": 4294967297}]}]})"},
      {"deeply nested arrays", R"({"objects": )" + nested(100000, "") + "}"},
      {"children nested 5000 deep", R"({"objects": [)" + childChain(5000) + "]}"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Unlike the random edits, each of these must be refused; loadScene also checks that the error
    // is named and Level1 stays open.
    EXPECT_FALSE(loadScene(c.text, c.what));
  }
  // A template naming itself through a field is refused when used, and stays refused.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Cleared on each attempt, so the second refusal must log its own line and not just return
    // null.
    log::clearRecent();
    EXPECT_EQ(engine().loadPrefab("Prefabs/FieldLoop"), nullptr);
    EXPECT_EQ(log::recent().size(), 1u);
  }
}

}  // namespace
}  // namespace salvo
