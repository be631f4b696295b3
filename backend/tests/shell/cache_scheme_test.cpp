// The file scheme as a page sees it: fetches of files in the scope, every kind of way out of
// it, missing files, and fresh contents after a rewrite. The bridge's direct read (the
// web-process extension) must give the same answers for every one of them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "shell/test_app.hpp"

namespace tess::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

class CacheScheme : public ShellTest {};

TEST_F(CacheScheme, ServesTheScopeOnly) {
  TempDir root;
  // The scope is one level below the temporary directory, so that secret.txt and cache2 can lie
  // beside it, outside the scope but one ".." away.
  const std::string scope = root / "cache";
  fs::create_directories(scope + "/sub");
  write_file(scope + "/a.txt", "alpha");
  write_file(scope + "/a b ü.txt", "spaced");
  write_file(scope + "/sub/deep.txt", "deep");
  write_file(root / "secret.txt", "secret");
  // The path of cache2 begins with the characters of the scope's own path. A check that compares
  // strings without regard to the separator would take cache2/x.txt for a file in the scope.
  fs::create_directories(root / "cache2");
  write_file(root / "cache2/x.txt", "sibling");
  // Both outward links lead to things that exist, so a refusal cannot be mistaken for a file that
  // was not found. link-in shows the opposite: a link is followed as long as its target stays
  // inside.
  fs::create_symlink(root / "secret.txt", scope + "/link-out");
  fs::create_symlink(root.path(), scope + "/dir-out");
  fs::create_symlink(scope + "/sub/deep.txt", scope + "/link-in");
  // The process id keeps test processes running at the same time from sharing this file. It lies
  // outside the TempDir and is therefore unlinked by hand after the run.
  const std::string in_tmp = "/tmp/tess-outside-" + std::to_string(getpid()) + ".txt";
  write_file(in_tmp, "temp");
  write_file(scope + "/fresh.txt", "one");
  write_file(scope + "/empty.txt", "");

  // Used for paths that have to keep their dots and escapes exactly as the table spells them,
  // instead of going through file_url.
  const std::string base = "tessfile://localhost";
  // The url goes to the page; status and body are what all three ways of reading are held to, and
  // name only labels a failure. Refused and missing files expect an empty body.
  struct Case {
    std::string name, url;
    int status;
    std::string body;
  };
  // Being outside the scope outranks being absent: dir-out/none.txt does not exist, yet it answers
  // 403, while nope.png inside the scope answers 404. The scope itself is a directory, hence 404.
  // "%2." has one hex digit where an escape needs two. "a.txt%00.png" decodes to a name with a NUL
  // after "a.txt", where C string functions would stop and find an existing file.
  const std::vector<Case> cases = {
      {"in scope", shell::file_url(scope + "/a.txt"), 200, "alpha"},
      {"below scope", shell::file_url(scope + "/sub/deep.txt"), 200, "deep"},
      {"encoded name", shell::file_url(scope + "/a b ü.txt"), 200, "spaced"},
      {"query ignored", shell::file_url(scope + "/a.txt") + "?v=123", 200, "alpha"},
      {"fragment ignored", shell::file_url(scope + "/a.txt") + "#x", 200, "alpha"},
      {"empty file", shell::file_url(scope + "/empty.txt"), 200, ""},
      {"link inside", shell::file_url(scope + "/link-in"), 200, "deep"},
      {"missing", shell::file_url(scope + "/nope.png"), 404, ""},
      {"missing below", shell::file_url(scope + "/sub/no/such.png"), 404, ""},
      {"absolute elsewhere", shell::file_url("/etc/hostname"), 403, ""},
      {"dot dot", base + scope + "/../secret.txt", 403, ""},
      {"encoded dot dot", base + scope + "/%2e%2e/secret.txt", 403, ""},
      {"encoded slash", base + scope + "/%2E%2E%2Fsecret.txt", 403, ""},
      {"deep dot dot", base + scope + "/sub/../../secret.txt", 403, ""},
      {"link out", shell::file_url(scope + "/link-out"), 403, ""},
      {"through dir link", shell::file_url(scope + "/dir-out/secret.txt"), 403, ""},
      {"missing behind link", shell::file_url(scope + "/dir-out/none.txt"), 403, ""},
      {"sibling prefix", shell::file_url(root / "cache2/x.txt"), 403, ""},
      {"system temp", shell::file_url(in_tmp), 403, ""},
      {"scope itself", shell::file_url(scope), 404, ""},
      {"relative", base + "/" + "a.txt", 403, ""},
      {"broken escape", base + scope + "/a%2.txt", 403, ""},
      {"encoded nul", base + scope + "/a.txt%00.png", 403, ""},
  };
  json urls = json::array();
  for (auto& c : cases) urls.push_back(c.url);

  json report;
  // The App first exists when setup runs, but the command handler is built before that, so it
  // reaches the App through this reference.
  std::optional<shell::App> app_ref;
  shell::Handlers handlers;
  // Answers are JSON text: the URL list goes out as an array, and the string "null" is a plain
  // JSON null.
  handlers.commands = with_probe([&](std::string_view command, std::string_view args,
                                     std::string_view) -> Result<std::string> {
    if (command == "urls") return urls.dump();
    // The page awaits this command, so its second fetch starts only after the file has been
    // written. "one" and "two" are equally long, so a stale answer cannot be told by its size.
    if (command == "rewrite") {
      write_file(scope + "/fresh.txt", "two");
      return std::string("null");
    }
    if (command == "report") {
      report = json::parse(args);
      app_ref->exit(0);
    }
    return std::string("null");
  });
  handlers.setup = [&](shell::App app) -> Status {
    app_ref = app;
    // Dumping the path as JSON yields a quoted and escaped literal that can be pasted into the
    // script whatever characters the path holds.
    const std::string fresh_path = json(scope + "/fresh.txt").dump();
    // A rejected fetch is recorded as status -1, so it fails its own case instead of ending the
    // script. The default target of readFileInto has 8 bytes and reading starts at offset 1, so a
    // body in the table may have at most 9 bytes before it would be cut. The odd offsets and the
    // written check run before "rewrite", while the file still holds "one". The two fresh URLs
    // differ in v, so an answer cached under the first cannot serve the second.
    when_loaded(app, "main", "const PATH = " + fresh_path + ";" + R"JS(
      (async () => {
        const get = async (url) => {
          try {
            const r = await fetch(url);
            return { status: r.status, body: r.status === 200 ? await r.text() : '' };
          } catch (e) {
            return { status: -1, body: String(e) };
          }
        };
        const direct = (url) => {
          const r = nativeBridge.readFile(url);
          const body = r.buffer ? new TextDecoder().decode(r.buffer) : '';
          return { status: r.status, body, isBuffer: r.buffer instanceof ArrayBuffer };
        };
        // From the second byte on, into a buffer of the page's.
        const into = (url, offset = 1, target = new Uint8Array(8)) => {
          const r = nativeBridge.readFileInto(url, offset, target);
          const body = target instanceof Uint8Array
            ? new TextDecoder().decode(target.subarray(0, r.read)) : '';
          return { status: r.status, size: r.size, read: r.read, body };
        };
        const results = [], directs = [], intos = [];
        const hasDirect = typeof nativeBridge.readFile === 'function' &&
          typeof nativeBridge.readFileInto === 'function';
        for (const url of await nativeBridge.invoke('urls')) {
          results.push(await get(url));
          if (hasDirect) directs.push(direct(url));
          if (hasDirect) intos.push(into(url));
        }
        // Offsets outside the file or not whole, and a target that is no typed array.
        const odd = hasDirect ? [
          into(nativeBridge.fileUrl(PATH), 0, new Uint8Array(2)),
          into(nativeBridge.fileUrl(PATH), 3),
          into(nativeBridge.fileUrl(PATH), 4),
          into(nativeBridge.fileUrl(PATH), -1),
          into(nativeBridge.fileUrl(PATH), 1.5),
          into(nativeBridge.fileUrl(PATH), 0, {}),
        ] : [];
        // Bytes changed by the page stay the page's: the file keeps its contents.
        let written = '';
        if (hasDirect) {
          const r = nativeBridge.readFile(nativeBridge.fileUrl(PATH));
          new Uint8Array(r.buffer)[0] = 0x4f;
          written = new TextDecoder().decode(r.buffer) + '/' + direct(nativeBridge.fileUrl(PATH)).body;
        }
        const fresh = (v) => nativeBridge.fileUrl(PATH) + '?v=' + v;
        const before = await get(fresh(Date.now()));
        await nativeBridge.invoke('rewrite');
        const after = await get(fresh(Date.now() + 1));
        nativeBridge.invoke('report', { results, directs, intos, odd, hasDirect, written, before, after });
      })();
    )JS");
    return {};
  };
  ASSERT_EQ(run_app(test_config(scope), handlers), 0);
  unlink(in_tmp.c_str());

  // The loop below indexes these arrays by case, so a wrong length has to end the test here.
  ASSERT_EQ(report["results"].size(), cases.size());
  ASSERT_EQ(report["hasDirect"], true) << "the web-process extension was not loaded";
  ASSERT_EQ(report["directs"].size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name + ": " + cases[i].url);
    EXPECT_EQ(report["results"][i]["status"], cases[i].status);
    EXPECT_EQ(report["results"][i]["body"], cases[i].body);
    EXPECT_EQ(report["directs"][i]["status"], cases[i].status);
    EXPECT_EQ(report["directs"][i]["body"], cases[i].body);
    // The empty file must still come with an ArrayBuffer, of length zero; any status other than
    // 200 must come without one.
    EXPECT_EQ(report["directs"][i]["isBuffer"], cases[i].status == 200);
    const json& in = report["intos"][i];
    EXPECT_EQ(in["status"], cases[i].status);
    // For "alpha" the read from offset 1 gives "lpha". An empty body is handled apart because
    // substr(1) on an empty string throws.
    EXPECT_EQ(in["body"], cases[i].body.empty() ? "" : cases[i].body.substr(1));
    // "alpha" gives 4. Without the separate case for an empty body, size() - 1 would wrap round to
    // a huge unsigned number.
    EXPECT_EQ(in["read"], cases[i].body.empty() ? 0 : cases[i].body.size() - 1);
    // The size is the whole file's, not the part after the offset: 5 for "alpha", although only 4
    // bytes are read.
    if (cases[i].status == 200) {
      EXPECT_EQ(in["size"], cases[i].body.size());
    }
  }
  // fresh.txt holds "one" at this point.
  EXPECT_EQ(report["odd"], json::parse(R"([
    {"status": 200, "size": 3, "read": 2, "body": "on"},
    {"status": 200, "size": 3, "read": 0, "body": ""},
    {"status": 200, "size": 3, "read": 0, "body": ""},
    {"status": 500, "size": 3, "read": 0, "body": ""},
    {"status": 500, "size": 3, "read": 0, "body": ""},
    {"status": 500, "size": 3, "read": 0, "body": ""}])"));
  // 0x4f is "O". The first half is the buffer the page has changed, the second a new read of the
  // same file.
  EXPECT_EQ(report["written"], "One/one");
  EXPECT_EQ(report["before"]["body"], "one");
  EXPECT_EQ(report["after"]["body"], "two");
}

}  // namespace
}  // namespace tess::test
