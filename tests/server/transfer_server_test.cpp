// The transfers run for real: tmp.bat through the batch interpreter, Debian's
// curl, zip and unzip, against the reference sync server on loopback. The
// local folder and the account name both hold a German letter, so the
// console code page and the URL encoding are on the path of every step; the
// folder holds "%" signs and the name a blank (percent-encoded as %20), so a
// "%" that reached the interpreter undoubled would spoil every step.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "server_checks/connection_check.h"
#include "server/transfer.h"
#include "platform/environment.h"
#include "platform/ini_file.h"
#include "support/scoped_env.h"
#include "support/sync_server.h"
#include "support/test_db.h"
#include "util/daynumber.h"
#include "util/errors.h"
#include "util/text.h"
#include "util/w1252.h"

namespace kelvanor::testing {
namespace {

namespace fs = std::filesystem;

const char* const kNineFiles[] = {"mob_artikel.txt", "mob_kunde.txt", "mob_kunde_pferd.txt",
                                  "mob_leistgruppe.txt", "mob_leistung.txt", "mob_pferd.txt",
                                  "mob_termin.txt", "mobv2.ini", "mob_stall.txt"};

// Keeps the lines as the sync's log shows them (a detail line only with the
// detail log on, then "-----") and counts the turns the window would get.
class MemoLog : public TransferLog, public IMessagePump {
 public:
  explicit MemoLog(const bool& debugLog) : debugLog_(debugLog) {}
  void LogLine(const std::string& text) override {
    if (!debugLog_) return;
    lines.push_back(text);
    lines.push_back("-----");
    ++calls;
  }
  void Step(const std::string& text) override { lines.push_back(text); }
  IMessagePump& Pump() const override { return const_cast<MemoLog&>(*this); }
  void ProcessPendingMessages() override { ++calls; }
  std::vector<std::string> lines;
  int calls = 0;

 private:
  const bool& debugLog_;
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  return all;
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (!fs::is_directory(dir)) return names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class TransferOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    char buf[4096];
    ASSERT_NE(::getcwd(buf, sizeof buf), nullptr);
    oldCwd_ = buf;

    folders.AppDataFolder = appData.Path() + "/";
    folders.ProgramFolder = program.Path() + "/";
    ReadSettings(folders, settings);  // the real file tables; no ini: defaults
    settings.local_dir = local.Path() + "/B\xFCro 100% %PATH% mobil/";
    settings.name = "M\xFCller Hof";
    settings.servers.base = server.BaseUrl();
    settings.servers.web = server.BaseUrl();
    settings.servers.ftp = server.FtpUrl();
    settings.DebugLog = true;
    fs::create_directories(LocalUtf8());
  }
  void TearDown() override { ASSERT_EQ(::chdir(oldCwd_.c_str()), 0); }

  std::string LocalUtf8() const { return local.Path() + "/B\xC3\xBCro 100% %PATH% mobil/"; }
  std::string DownloadDirUtf8() const { return LocalUtf8() + "tmp_dl/"; }
  std::string Account() const { return server.AccountDir(kNameUtf8); }

  // The data files of an export: Windows-1252 content, one per file.
  std::string Content(const std::string& file) const {
    return "A/1;" + file + ";Stra\xDF" "e;M\xFCller\r\n";
  }
  void WriteDataFiles() {
    for (const char* file : kNineFiles) WriteFile(LocalUtf8() + file, Content(file));
  }

  Outcome Upload() { return UploadData(settings, log); }
  Outcome Download() { return DownloadData(settings, folders, log); }

  static constexpr const char* kNameUtf8 = "M\xC3\xBCller Hof";
  SyncServer server;
  TempDir appData, program, local;
  Folders folders;
  Settings settings;
  MemoLog log{settings.DebugLog};
  MemoLog& pump = log;
  std::vector<std::string>& memo = log.lines;

 private:
  std::string oldCwd_;
};

// ---------------------------------------------------------------------------
// Upload

TEST_F(TransferOnServer, UploadPutsTheNineFilesIntoTheAccount) {
  WriteDataFiles();
  const Outcome result = Upload();
  ASSERT_TRUE(result.IsOk()) << result.Message() << "\n" << Joined(memo);

  // mob.ini is in the file table but not written by the export; zip skips it.
  EXPECT_EQ(FilesIn(Account()).size(), 9u);
  for (const char* file : kNineFiles)
    EXPECT_EQ(ReadFile(Account() + "/" + file), Content(file)) << file;

  const UploadPlan plan = PlanUpload(settings);
  std::vector<std::string> expected{"Delete ...", "-----", "Delete fertig - " + plan.archive,
                                    "-----"};
  for (const TransferStep& step : plan.steps) {
    expected.insert(expected.end(), {step.startLine, "-----", step.endLine, "-----"});
  }
  EXPECT_EQ(memo, expected);
  EXPECT_EQ(ReadFile(LocalUtf8() + "tmp.bat"), ReplaceAll(plan.steps.back().command, "%", "%%") + "\r\n");
  EXPECT_TRUE(fs::exists(LocalUtf8() + "up_M\xC3\xBCller Hof.zip"));  // stays after the upload
  // On the server it is named with kd's bytes, Windows-1252, as on Windows.
  EXPECT_EQ(FilesIn(server.FtpDir()), std::vector<std::string>{W1252("up_Müller Hof.zip")});
  EXPECT_GT(pump.calls, 0);
}

TEST_F(TransferOnServer, UploadWithoutDetailLogWritesNoLineAndRebuildsTheArchive) {
  settings.DebugLog = false;
  WriteDataFiles();
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  EXPECT_TRUE(memo.empty()) << Joined(memo);

  // zip would add to an archive left from before; the old one goes first, so
  // a file that is gone locally is not sent again.
  fs::remove(LocalUtf8() + "mob_stall.txt");
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  const std::string archive = LocalUtf8() + "up_M\xC3\xBCller Hof.zip";
  FILE* list = ::popen(("unzip -Z1 '" + archive + "'").c_str(), "r");
  ASSERT_NE(list, nullptr);
  std::string names;
  char buf[256];
  while (std::fgets(buf, sizeof buf, list) != nullptr) names += buf;
  ::pclose(list);
  EXPECT_NE(names.find("mob_kunde.txt"), std::string::npos) << names;
  EXPECT_EQ(names.find("mob_stall.txt"), std::string::npos) << names;
}

TEST_F(TransferOnServer, UploadWithAnEmptyAccountName) {
  settings.name = "";
  WriteDataFiles();
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  EXPECT_TRUE(fs::exists(LocalUtf8() + "up_.zip"));
  EXPECT_EQ(ReadFile(server.AccountDir("") + "/mob_kunde.txt"), Content("mob_kunde.txt"));
}

TEST_F(TransferOnServer, AFailedUploadStepStopsTheUpload) {
  settings.DebugLog = false;
  WriteDataFiles();

  for (const int status : {404, 500}) {
    SCOPED_TRACE(status);
    memo.clear();
    server.SetFailure("/mob/unzip.php", status);
    const Outcome result = Upload();
    server.ClearFailures();
    EXPECT_FALSE(result.IsOk());
    EXPECT_EQ(result.Step(), "Server-Unzip.php");
    EXPECT_EQ(result.ExitCode(), 22);
    ASSERT_FALSE(memo.empty());
    EXPECT_EQ(memo[0], "FEHLER: Server-Unzip.php fehlgeschlagen (Exit-Code 22).");
    EXPECT_NE(Joined(memo).find(std::to_string(status)), std::string::npos) << Joined(memo);
    EXPECT_NE(result.Message().find("(unzip.php)"), std::string::npos) << result.Message();
    EXPECT_EQ(result.Message().find("Exit-Code"), std::string::npos) << result.Message();
    EXPECT_TRUE(FilesIn(Account()).empty());
  }

  // The FTP server cannot be reached: the server is never asked to unpack.
  server.RequestLog(true);
  memo.clear();
  settings.servers.ftp = "ftp://127.0.0.1:1";
  Outcome result = Upload();
  EXPECT_FALSE(result.IsOk());
  EXPECT_EQ(result.Step(), "Upload zum Server");
  EXPECT_EQ(result.ExitCode(), 7);
  EXPECT_EQ(memo.at(0), "FEHLER: Upload zum Server fehlgeschlagen (Exit-Code 7).");
  EXPECT_EQ(server.RequestLog().find("unzip.php"), std::string::npos);

  // Nothing to pack: zip fails and nothing is sent.
  settings.servers.ftp = server.FtpUrl();
  for (const char* file : kNineFiles) fs::remove(LocalUtf8() + file);
  fs::remove(fs::path(server.FtpDir()) / W1252("up_Müller Hof.zip"));
  result = Upload();
  EXPECT_EQ(result.Step(), "Zip");
  EXPECT_EQ(result.ExitCode(), 12);
  EXPECT_TRUE(FilesIn(server.FtpDir()).empty());
  EXPECT_EQ(server.RequestLog().find("unzip.php"), std::string::npos);

  // A stale archive that cannot be deleted stops the upload before zip.
  WriteDataFiles();
  fs::remove(LocalUtf8() + "up_M\xC3\xBCller Hof.zip");
  fs::create_directories(LocalUtf8() + "up_M\xC3\xBCller Hof.zip/x");
  fs::remove(LocalUtf8() + "tmp.bat");
  memo.clear();
  result = Upload();
  EXPECT_EQ(result.Step(), "Delete");
  EXPECT_NE(Joined(memo).find("FEHLER: Delete fehlgeschlagen"), std::string::npos);
  EXPECT_FALSE(fs::exists(LocalUtf8() + "tmp.bat"));
}

// ---------------------------------------------------------------------------
// Download

TEST_F(TransferOnServer, DownloadFetchesTheChangeFilesAndKeepsADatedCopy) {
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nN/1;M\xFCller;;\r\n");
  WriteFile(Account() + "/mob_termin_x.txt", "Termin\r\nD/7\r\n");
  WriteFile(Account() + "/mob_kunde.txt", "not a change file");

  const std::string before = ShortDateText(NowCivil());
  const Outcome result = Download();
  const std::string after = ShortDateText(NowCivil());
  ASSERT_TRUE(result.IsOk()) << result.Message() << "\n" << Joined(memo);

  const std::string dir = DownloadDirUtf8();
  EXPECT_EQ(ReadFile(dir + "mob_kunde_x.txt"), "Kunde\r\nN/1;M\xFCller;;\r\n");
  EXPECT_EQ(ReadFile(dir + "mob_termin_x.txt"), "Termin\r\nD/7\r\n");
  const std::vector<std::string> files = FilesIn(dir);
  ASSERT_EQ(files.size(), 3u) << Joined(files);
  const std::string copy = files[0];  // "dl_..." sorts first
  EXPECT_TRUE(copy == "dl_M\xC3\xBCller Hof_" + before + ".zip" ||
              copy == "dl_M\xC3\xBCller Hof_" + after + ".zip")
      << copy;
  EXPECT_EQ(ReadFile(dir + copy).compare(0, 2, "PK"), 0);

  // The tools beside the program are looked for first.
  EXPECT_TRUE(fs::equivalent(fs::current_path(), program.Path()));

  // The log in the order of the steps (the dated copy named as made).
  const DownloadPlan plan = PlanDownload(settings, NowCivil());
  std::vector<std::string> expected{plan.serverZip.endLine, "-----"};
  for (const TransferStep& step : plan.steps)
    expected.insert(expected.end(), {step.startLine, "-----", step.endLine, "-----"});
  if (before == after) {
    EXPECT_EQ(memo, expected);
  }
  EXPECT_EQ(ReadFile(LocalUtf8() + "tmp.bat"), ReplaceAll(plan.steps.back().command, "%", "%%") + "\r\n");
}

TEST_F(TransferOnServer, ASecondDownloadClearsTheFolderFirst) {
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  ASSERT_TRUE(Download().IsOk()) << Joined(memo);
  WriteFile(DownloadDirUtf8() + "left-over.txt", "old");
  memo.clear();

  ASSERT_TRUE(Download().IsOk()) << Joined(memo);
  EXPECT_FALSE(fs::exists(DownloadDirUtf8() + "left-over.txt"));
  EXPECT_TRUE(fs::exists(DownloadDirUtf8() + "mob_kunde_x.txt"));
  const std::string line =
      "Verzeichnis gel\xF6scht + neu erstellt - " + PlanDownload(settings, NowCivil()).dir;
  EXPECT_NE(std::find(memo.begin(), memo.end(), line), memo.end()) << Joined(memo);

  // A subfolder left inside goes too, and so does a link, as a link: what
  // it points to stays.
  const std::string outside = local.Path() + "/draussen/";
  WriteFile(outside + "bleibt.txt", "bleibt");
  WriteFile(DownloadDirUtf8() + "sub/tiefer/alt.txt", "old");
  fs::create_directory_symlink(outside, DownloadDirUtf8() + "sub/nach-draussen");
  ASSERT_TRUE(Download().IsOk()) << Joined(memo);
  EXPECT_FALSE(fs::exists(DownloadDirUtf8() + "sub"));
  EXPECT_EQ(ReadFile(outside + "bleibt.txt"), "bleibt");
}

TEST_F(TransferOnServer, NoChangesGiveAnEmptyFolderNotAFailure) {
  const Outcome result = Download();
  ASSERT_TRUE(result.IsOk()) << result.Message() << "\n" << Joined(memo);
  const std::vector<std::string> files = FilesIn(DownloadDirUtf8());
  ASSERT_EQ(files.size(), 1u) << Joined(files);
  EXPECT_EQ(files[0].rfind("dl_M\xC3\xBCller Hof_", 0), 0u);

  // A zip.php that writes no archive when there is nothing to pack (PHP's
  // ZipArchive): after its OK with the count 0, the missing archive means no
  // changes, and the server's error page is not kept as an archive.
  server.SetNoEmptyArchive();
  memo.clear();
  DownloadFacts facts;
  const Outcome none = DownloadData(settings, folders, log, "tmp_dl", &facts);
  ASSERT_TRUE(none.IsOk()) << none.Message() << "\n" << Joined(memo);
  EXPECT_TRUE(facts.serverEmpty);
  EXPECT_TRUE(facts.Complete());
  EXPECT_TRUE(FilesIn(DownloadDirUtf8()).empty()) << Joined(FilesIn(DownloadDirUtf8()));
  // With a change file the archive is there again, packed for the request.
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  ASSERT_TRUE(DownloadData(settings, folders, log, "tmp_dl", &facts).IsOk()) << Joined(memo);
  EXPECT_FALSE(facts.serverEmpty);
  EXPECT_TRUE(facts.fresh) << facts.Describe();
  EXPECT_EQ(ReadFile(DownloadDirUtf8() + "mob_kunde_x.txt"), "Kunde\r\nA/3;x\r\n");

  // The archive missing although zip.php packed a file (a failed packing,
  // another spelling of the name): never "no changes".
  server.SetFailure("/mob/transfer/dl_M\xC3\xBCller Hof.zip", 404);
  const Outcome missing = DownloadData(settings, folders, log, "tmp_dl", &facts);
  EXPECT_FALSE(missing.IsOk());
  EXPECT_FALSE(facts.Complete());
  EXPECT_NE(missing.Message().find("zip.php meldete Erfolg (\"OK zip dl_M\xFCller Hof.zip 1\")"),
            std::string::npos)
      << missing.Message();
}

TEST_F(TransferOnServer, AFailedDownloadStepStopsTheDownload) {
  settings.DebugLog = false;
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  struct Case {
    const char* path;
    const char* step;
  };
  const Case cases[] = {{"/mob/zip.php", "Server-Zip.php"},
                        {"/mob/transfer/dl_M\xC3\xBCller Hof.zip", "Download"}};
  for (const Case& c : cases) {
    for (const int status : {404, 500}) {
      // A missing archive after zip.php's OK means no changes (below).
      if (status == 404 && std::string(c.step) == "Download") continue;
      SCOPED_TRACE(std::string(c.path) + " " + std::to_string(status));
      fs::remove_all(DownloadDirUtf8());
      memo.clear();
      server.RequestLog(true);
      server.SetFailure(c.path, status);
      const Outcome result = Download();
      server.ClearFailures();

      EXPECT_FALSE(result.IsOk());
      EXPECT_EQ(result.Step(), c.step);
      EXPECT_EQ(result.ExitCode(), 22);
      ASSERT_FALSE(memo.empty());
      EXPECT_EQ(memo[0], std::string("FEHLER: ") + c.step + " fehlgeschlagen (Exit-Code 22).");
      EXPECT_NE(Joined(memo).find(std::to_string(status)), std::string::npos) << Joined(memo);
      // Nothing after the failed step: no unpacked file, no copy.
      EXPECT_TRUE(FilesIn(DownloadDirUtf8()).empty()) << Joined(FilesIn(DownloadDirUtf8()));
      if (std::string(c.step) == "Server-Zip.php") {
        EXPECT_FALSE(fs::exists(DownloadDirUtf8()));
        EXPECT_EQ(server.RequestLog().find("/mob/transfer/"), std::string::npos);
      }
    }
  }

  // An archive cut short in transit is a failed download, not an empty one.
  memo.clear();
  server.SetCut("/mob/transfer/dl_M\xC3\xBCller Hof.zip", 10);
  const Outcome result = Download();
  server.ClearFailures();
  EXPECT_EQ(result.Step(), "Download");
  EXPECT_NE(result.ExitCode(), 0);
  EXPECT_FALSE(fs::exists(DownloadDirUtf8() + "mob_kunde_x.txt"));
}

TEST_F(TransferOnServer, AFailedUnzipStopsBeforeTheArchiveIsDeleted) {
  settings.DebugLog = false;
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  // An unzip beside the program is preferred to the system's.
  const std::string stub = program.File("unzip");
  WriteFile(stub, "#!/bin/sh\necho 'unzip: kaputt' >&2\nexit 9\n");
  ::chmod(stub.c_str(), 0755);

  const Outcome result = Download();
  EXPECT_EQ(result.Step(), "Unzip");
  EXPECT_EQ(result.ExitCode(), 9);
  EXPECT_EQ(memo, (std::vector<std::string>{"FEHLER: Unzip fehlgeschlagen (Exit-Code 9).",
                                            "  unzip: kaputt"}));
  // The dated copy is made before unzip runs.
  const std::vector<std::string> files = FilesIn(DownloadDirUtf8());
  ASSERT_EQ(files.size(), 2u) << Joined(files);
  EXPECT_EQ(files[0], "dl_M\xC3\xBCller Hof.zip");
  EXPECT_EQ(files[1].rfind("dl_M\xC3\xBCller Hof_", 0), 0u);
}

// The archive decides what unzip writes: a link named like the dated copy
// (the copy would write through it), a link to a folder outside (the next
// entry would land there), a name leading out of the download folder. Each
// is refused before unzip runs, naming the entry; nothing is unpacked,
// nothing outside changes, the server keeps its change files.
TEST_F(TransferOnServer, AnArchiveWithMoreThanPlainFilesIsRefusedBeforeUnzip) {
  using Kind = ArchiveEntry::Kind;
  const std::string outside = local.Path() + "/draussen";
  const std::string key = "ssh-ed25519 AAAA echt\n";
  WriteFile(outside + "/authorized_keys", key);
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  const std::string copyName = "dl_M\xC3\xBCller Hof_" + ShortDateText(NowCivil()) + ".zip";
  const ArchiveEntry good{"mob_kunde_x.txt", Kind::kFile, "Kunde\r\nA/3;x\r\n"};
  struct Case {
    std::vector<ArchiveEntry> entries;
    std::string named;  // as the message names it (Windows-1252)
  };
  const Case cases[] = {
      {{good, {copyName, Kind::kLink, outside + "/authorized_keys"}},
       "dl_M\xFCller Hof_" + ShortDateText(NowCivil()) + ".zip"},
      {{good, {"ablage", Kind::kLink, outside}, {"ablage/mob_stall_x.txt", Kind::kFile, "x"}},
       "ablage"},
      {{good, {"../mob_kunde_x.txt", Kind::kFile, "fremd"}}, "../mob_kunde_x.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    server.ServeArchive(kNameUtf8, c.entries);
    memo.clear();
    const Outcome result = Download();
    EXPECT_FALSE(result.IsOk());
    EXPECT_EQ(result.Step(), "Archivpr\xFC" "fung");
    EXPECT_NE(result.Message().find("\"" + c.named + "\""), std::string::npos) << result.Message();
    EXPECT_NE(std::find(memo.begin(), memo.end(), "FEHLER: " + result.Message()), memo.end())
        << Joined(memo);
    EXPECT_EQ(FilesIn(DownloadDirUtf8()), std::vector<std::string>{"dl_M\xC3\xBCller Hof.zip"});
    EXPECT_EQ(ReadFile(outside + "/authorized_keys"), key);
    EXPECT_EQ(FilesIn(outside), std::vector<std::string>{"authorized_keys"});
    EXPECT_FALSE(fs::exists(LocalUtf8() + "mob_kunde_x.txt"));
  }
  EXPECT_EQ(ReadFile(Account() + "/mob_kunde_x.txt"), "Kunde\r\nA/3;x\r\n");
  EXPECT_EQ(server.RequestLog().find("delmob.php"), std::string::npos);
}

// unzip writes an entry under the name its Unicode path field gives, when
// there is one, not under the one the check read: "CON", or a name in a
// folder. An entry with such a field (or a Unicode comment), in the
// directory or in its own header, is refused before unzip runs.
TEST_F(TransferOnServer, AnEntryWithASecondNameIsRefusedBeforeUnzip) {
  auto field = [](uint16_t id, const std::string& data) {
    return std::string{static_cast<char>(id & 0xFF), static_cast<char>(id >> 8),
                       static_cast<char>(data.size() & 0xFF), static_cast<char>(data.size() >> 8)} +
           data;
  };
  // Version 1, the CRC-32 of the name in the header, the name unzip takes.
  auto unicodePath = [&](const std::string& stored, const std::string& taken) {
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(stored.data()),
                            static_cast<uInt>(stored.size()));
    std::string data = "\x01";
    for (int shift = 0; shift < 32; shift += 8) data += static_cast<char>((crc >> shift) & 0xFF);
    return field(0x7075, data + taken);
  };
  const std::string name = "mob_kunde_x.txt";
  const std::string content = "Kunde\r\nA/3;x\r\n";
  const std::string timestamp = field(0x5455, std::string("\x01\0\0\0\0", 5));
  const std::vector<ArchiveEntry> cases[] = {
      {{name, ArchiveEntry::Kind::kFile, content, 1, 0, unicodePath(name, "CON"),
        unicodePath(name, "CON")}},
      {{name, ArchiveEntry::Kind::kFile, content, 1, 0, timestamp + unicodePath(name, "CON"),
        timestamp}},
      {{name, ArchiveEntry::Kind::kFile, content, 1, 0, "",
        field(0x6375, "\x01\0\0\0\0Kommentar")}},
  };
  for (const std::vector<ArchiveEntry>& entries : cases) {
    server.ServeArchive(kNameUtf8, entries);
    const Outcome result = Download();
    EXPECT_EQ(result.Step(), "Archivpr\xFC" "fung");
    EXPECT_NE(result.Message().find("\"mob_kunde_x.txt\" mit einem zus\xE4tzlichen Unicode-Namen"),
              std::string::npos)
        << result.Message();
    EXPECT_EQ(FilesIn(DownloadDirUtf8()), std::vector<std::string>{"dl_M\xC3\xBCller Hof.zip"});
  }
  // A plain extra field (the time stamp zip writes) is fine.
  server.ServeArchive(kNameUtf8, {{name, ArchiveEntry::Kind::kFile, content, 1, 0, timestamp,
                                   timestamp}});
  EXPECT_TRUE(Download().IsOk());
  EXPECT_EQ(ReadFile(DownloadDirUtf8() + name), content);
  EXPECT_EQ(server.RequestLog().find("delmob.php"), std::string::npos);
}

// An archive whose directory states a small size for data that unpacks to
// 40 MB: unzip would write all of it. It is refused, and not unpacked.
TEST_F(TransferOnServer, AnArchiveThatUnpacksToMoreThanItStatesIsRefused) {
  server.ServeArchive(kNameUtf8, {{"mob_kunde_x.txt", ArchiveEntry::Kind::kFile, "\n",
                                   40u * 1000 * 1000, 100}});
  const Outcome result = Download();
  EXPECT_EQ(result.Step(), "Archivpr\xFC" "fung");
  EXPECT_NE(result.Message().find("\"mob_kunde_x.txt\" packt sich nicht zu der angegebenen Gr\xF6\xDF" "e aus"),
            std::string::npos)
      << result.Message();
  EXPECT_FALSE(fs::exists(DownloadDirUtf8() + "mob_kunde_x.txt"));
}

// ---------------------------------------------------------------------------
// The connection check

// A port where a firewall drops what comes: a socket that listens and never
// accepts, its queue filled, so the next connection gets no answer at all.
class SilentPort {
 public:
  SilentPort() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), size);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size);
    port_ = ntohs(addr.sin_port);
    for (int& filler : fillers_) {
      filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(filler, reinterpret_cast<sockaddr*>(&addr), size);
    }
  }
  ~SilentPort() {
    for (const int filler : fillers_) ::close(filler);
    ::close(listener_);
  }
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int fillers_[3] = {-1, -1, -1};
  int port_ = 0;
};

std::string Lines(const ConnectionReport& report) { return Joined(report.Lines()); }

// Against the reference server in the clear: each address answers, goes in
// the clear, and nothing on the server changed (no script, no stored file).
// Out of reach, each says why, within the check's bound.
TEST_F(TransferOnServer, TheConnectionCheckTellsEachAddressAndChangesNothing) {
  const std::string port = std::to_string(server.HttpPort());
  const std::string ftpPort = std::to_string(server.FtpPort());
  server.RequestLog(true);
  ConnectionReport report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_TRUE(report.AllReached()) << Lines(report);
  ASSERT_EQ(report.checks.size(), 3u);
  EXPECT_EQ(report.Lines()[0], W1252("Konto \"Müller Hof\": beim Server kd=M%FCller%20Hof, "
                                     "Upload-Datei up_M%FCller%20Hof.zip"));
  EXPECT_EQ(report.checks[0].Line().rfind("Skripte: " + server.BaseUrl() + " (Port " + port +
                                          W1252("): erreichbar, unverschlüsselt"), 0), 0u)
      << Lines(report);
  EXPECT_EQ(report.checks[1].Line().rfind("Updates: " + server.BaseUrl() + " (Port " + port +
                                          W1252("): erreichbar, unverschlüsselt"), 0), 0u)
      << Lines(report);
  EXPECT_EQ(report.checks[2].Line().rfind("Upload: " + server.FtpUrl() + " (Port " + ftpPort +
                                          W1252("): erreichbar, Anmeldung gelungen, unverschlüsselt; "
                                                "verschlüsselt (FTP mit TLS auf Port ") + ftpPort +
                                          "): nicht angeboten, der FTP-Server bietet kein TLS an.", 0),
            0u) << Lines(report);
  const std::string requests = server.RequestLog();
  for (const char* changing : {"zip.php", "unzip.php", "delmob.php", "\"STOR\"", "\"APPE\"",
                               "\"DELE\"", "\"GET\""}) {
    EXPECT_EQ(requests.find(changing), std::string::npos) << changing << "\n" << requests;
  }
  EXPECT_NE(requests.find("\"NLST\""), std::string::npos) << requests;
  EXPECT_TRUE(FilesIn(server.FtpDir()).empty());

  // A typo, nothing listening, a firewall that drops: each said, the last
  // within the check's own connection time, not curl's minute.
  SilentPort silent;
  settings.servers.base = "http://sync.praxis-nord.invalid";
  settings.servers.web = "http://127.0.0.1:" + std::to_string(silent.Port());
  settings.servers.ftp = "ftp://127.0.0.1:1";
  report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_FALSE(report.AllReached());
  EXPECT_EQ(report.checks[0].Line().rfind(
                "Skripte: http://sync.praxis-nord.invalid (Port 80): nicht erreichbar: Name nicht "
                "gefunden", 0), 0u) << Lines(report);
  EXPECT_NE(report.checks[1].Line().find("nicht erreichbar: keine Antwort in 5 Sekunden"),
            std::string::npos) << Lines(report);
  EXPECT_EQ(report.checks[2].Line().rfind("Upload: ftp://127.0.0.1:1 (Port 1): nicht erreichbar: "
                                          "Verbindung abgelehnt", 0), 0u) << Lines(report);
  EXPECT_NE(report.Lines().back().find("Nicht jede Adresse ist erreichbar"), std::string::npos);

  // An address with a path and a login: the path is asked, the password is
  // nowhere in what the user reads.
  settings.servers.base = "http://kelvanor:geheim@127.0.0.1:" + port + "/praxis";
  settings.servers.web = server.BaseUrl();
  settings.servers.ftp = server.FtpUrl();
  report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_EQ(report.checks[0].Line().rfind("Skripte: http://127.0.0.1:" + port + "/praxis (Port " +
                                          port + "), Anmeldung als kelvanor: erreichbar", 0), 0u)
      << Lines(report);
  EXPECT_EQ(Lines(report).find("geheim"), std::string::npos);
  EXPECT_NE(server.RequestLog().find("/praxis/mob/transfer/dl_M\\u00fcller Hof.zip"), std::string::npos);
}

// ---------------------------------------------------------------------------
// What real servers answer: redirects, soft failures, reasons, FTP over TLS.
// Each ends with the truth: done only when the server did the work.

class TransferOnRealisticServer : public TransferOnServer {
 protected:
  void SetUp() override {
    if (!MakeTestCertificates(certs.Path(), "", tls) ||
        !MakeTestCertificates(certs.Path(), "other", other)) {
      GTEST_SKIP() << "openssl is not available";
    }
    TransferOnServer::SetUp();
  }
  TempDir certs;
  TestCertificates tls, other;
};

TEST_F(TransferOnRealisticServer, ARedirectCountsOnlyWhenTheScriptItselfAnswered) {
  SyncServer secure(SyncServer::Https{tls.serverCert, tls.serverKey});
  ScopedEnv trust("CURL_CA_BUNDLE", tls.caCert.c_str());
  settings.servers.base = secure.BaseUrl();
  settings.servers.ftp = secure.FtpUrl();
  const std::string account = secure.AccountDir(kNameUtf8);
  const std::string unzip = secure.BaseUrl() + "/mob/unzip.php?kd=M%FCller%20Hof";
  WriteDataFiles();

  // Moved to another path: the 404 there, or a page that answers 200.
  secure.SetRedirect("/mob/unzip.php", "/neu/mob/unzip.php");
  for (const bool pageAnswers : {false, true}) {
    if (pageAnswers) secure.SetBody("/neu/mob/unzip.php", "<h1>Willkommen</h1>");
    const Outcome result = Upload();
    EXPECT_EQ(result.Step(), "Server-Unzip.php");
    EXPECT_NE(result.Message().find("Der Server ist umgezogen: " + unzip + " wird nach " +
                                    secure.BaseUrl() + "/neu/mob/unzip.php?kd=M%FCller%20Hof weitergeleitet."),
              std::string::npos) << result.Message();
    EXPECT_NE(result.Message().find(pageAnswers ? "Willkommen" : "Not Found"), std::string::npos)
        << result.Message();
    EXPECT_TRUE(FilesIn(account).empty());
  }

  // Moved to https at the same path: followed, verified, done; the log says
  // where the server lives now.
  secure.ClearFailures();
  secure.SetRedirect("/mob/unzip.php", "https");
  secure.SetRedirect("/mob/zip.php", "https");
  secure.SetRedirect("/mob/transfer/dl_M\xC3\xBCller Hof.zip", "https");
  memo.clear();
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  EXPECT_EQ(FilesIn(account).size(), 9u);
  const std::string hint = "Hinweis: Der Server leitet " + secure.BaseUrl() + " nach " +
                           secure.HttpsUrl() + " weiter";
  EXPECT_NE(Joined(memo).find(hint), std::string::npos) << Joined(memo);
  WriteFile(account + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  ASSERT_TRUE(Download().IsOk()) << Joined(memo);
  EXPECT_EQ(ReadFile(DownloadDirUtf8() + "mob_kunde_x.txt"), "Kunde\r\nA/3;x\r\n");
  // Told once for the run, not once for every script and the archive.
  size_t hints = 0;
  for (const std::string& line : memo) hints += line.rfind(hint, 0) == 0 ? 1 : 0;
  EXPECT_EQ(hints, 1u) << Joined(memo);

  // A certificate nobody vouches for: moved, and not followed.
  ScopedEnv distrust("CURL_CA_BUNDLE", other.caCert.c_str());
  fs::remove_all(account);
  const Outcome result = Upload();
  EXPECT_EQ(result.ExitCode(), 60);
  // Not moved: its certificate is not trusted.
  EXPECT_NE(result.Message().find(W1252("Zertifikat ist nicht vertrauenswürdig")), std::string::npos)
      << result.Message();
  EXPECT_EQ(result.Message().find("umgezogen"), std::string::npos) << result.Message();
  EXPECT_FALSE(fs::exists(account + "/mob_kunde.txt"));
}

TEST_F(TransferOnServer, ASoftFailureOrAReasonReachesTheUser) {
  WriteDataFiles();
  server.SetBody("/mob/unzip.php", "<br />\n<b>Warning</b>:  ZipArchive::extractTo(): Permission "
                                   "denied in <b>/var/www/mob/unzip.php</b> on line <b>9</b><br />\nOK");
  Outcome result = Upload();
  EXPECT_EQ(result.Step(), "Server-Unzip.php");
  EXPECT_NE(result.Message().find("Antwort des Servers: \"Warning: ZipArchive::extractTo(): "
                                  "Permission denied in /var/www/mob/unzip.php on line 9 / OK\""),
            std::string::npos) << result.Message();
  EXPECT_TRUE(FilesIn(Account()).empty());

  server.ClearFailures();
  server.SetFailure("/mob/unzip.php", 500, "up_M\xC3\xBCller Hof.zip is not a zip archive");
  memo.clear();
  result = Upload();
  EXPECT_NE(result.Message().find("Antwort des Servers: \"up_M\xFCller Hof.zip is not a zip archive\""),
            std::string::npos) << result.Message();
  EXPECT_EQ(result.Message().find("Exit-Code"), std::string::npos) << result.Message();
  EXPECT_NE(std::find(memo.begin(), memo.end(),
                      "FEHLER: Server-Unzip.php fehlgeschlagen (Exit-Code 22)."),
            memo.end()) << Joined(memo);
  EXPECT_TRUE(FilesIn(Account()).empty());

  // A server that does not run PHP sends the script's source: not done, and
  // the source is not shown.
  server.ClearFailures();
  server.SetPhpSource("/mob/unzip.php");
  result = Upload();
  EXPECT_EQ(result.Step(), "Server-Unzip.php");
  EXPECT_NE(result.Message().find("den Quelltext des Skripts geschickt"), std::string::npos)
      << result.Message();
  EXPECT_EQ(result.Message().find("<?php"), std::string::npos) << result.Message();
  EXPECT_TRUE(FilesIn(Account()).empty());

  // zip.php that failed and said so under 200: nothing is fetched.
  server.ClearFailures();
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  server.SetBody("/mob/zip.php", "Fehler beim Packen");
  server.RequestLog(true);
  result = Download();
  EXPECT_EQ(result.Step(), "Server-Zip.php");
  EXPECT_NE(result.Message().find("\"Fehler beim Packen\""), std::string::npos);
  EXPECT_EQ(server.RequestLog().find("/mob/transfer/"), std::string::npos);
  // The same words behind a byte-order mark (an included file saved so).
  server.ClearFailures();
  server.SetErrorBehindByteOrderMark("/mob/zip.php", "Fehler: Kontingent erschöpft");
  result = Download();
  EXPECT_EQ(result.Step(), "Server-Zip.php");
}

// What real hosting answers, each named for what it is: retrying later helps
// with none of these, and only one is about the account.
TEST_F(TransferOnServer, ARefusalSaysWhatRefusedIt) {
  WriteDataFiles();
  // An allow-list in front of the scripts: nginx's 403 page says nothing of
  // the account.
  server.SetFailure("/mob/unzip.php", 403,
                    "<html><head><title>403 Forbidden</title></head><body><center><h1>403 "
                    "Forbidden</h1></center><hr><center>nginx</center></body></html>");
  Outcome result = Upload();
  EXPECT_EQ(result.Step(), "Server-Unzip.php");
  EXPECT_EQ(result.Message().find("Konto"), std::string::npos) << result.Message();
  EXPECT_NE(result.Message().find("(Antwort 403, kein Zugriff)"), std::string::npos) << result.Message();
  EXPECT_NE(result.Message().find("ob dieser PC zugelassen ist"), std::string::npos) << result.Message();
  // The same status about the account names it.
  server.SetFailure("/mob/unzip.php", 403, "Konto gesperrt");
  result = Upload();
  EXPECT_NE(result.Message().find(W1252("Der Server hat das Konto \"Müller Hof\" abgelehnt.")),
            std::string::npos) << result.Message();
  server.ClearFailures();

  // The login works, the data connection to the port the server names does
  // not: a firewall in front of the passive ports, not an unreachable server.
  fs::remove(fs::path(server.FtpDir()) / W1252("up_Müller Hof.zip"));
  server.SetFtpPassivePortsClosed();
  result = Upload();
  EXPECT_EQ(result.Step(), "Upload zum Server");
  EXPECT_EQ(result.Message().find("nicht erreichbar"), std::string::npos) << result.Message();
  EXPECT_NE(result.Message().find("Die Anmeldung am FTP-Server ist gelungen, aber die "
                                  "Datenverbindung"),
            std::string::npos) << result.Message();
  EXPECT_NE(result.Message().find(W1252("Ports für passives FTP")), std::string::npos) << result.Message();
  // The check's listing opens a data connection as the upload does, and says the same.
  EXPECT_NE(CheckConnection(settings.servers, settings.name, log)
                .checks[2].Line().find("Anmeldung gelungen, aber die Datenverbindung (passiver Modus, Port "),
            std::string::npos);
  server.ClearFailures();

  // A server that only takes active mode.
  server.SetFtpActiveOnly();
  result = Upload();
  EXPECT_EQ(result.Step(), "Upload zum Server");
  EXPECT_NE(result.Message().find(W1252("keine Übertragung im passiven Modus zu (Antwort: \"550 "
                                        "Permission denied.\")")),
            std::string::npos) << result.Message();
  EXPECT_NE(CheckConnection(settings.servers, settings.name, log)
                .checks[2].Line().find(W1252("erreichbar, lässt aber keinen passiven Modus zu")),
            std::string::npos);
  EXPECT_TRUE(FilesIn(server.FtpDir()).empty());
  EXPECT_TRUE(FilesIn(Account()).empty());
}

// A protected folder's login in the scripts' address goes to the server and
// nowhere else: neither into tmp.bat nor into the log.
TEST_F(TransferOnServer, APasswordInTheAddressStaysOutOfTmpBatAndTheLog) {
  const std::string port = std::to_string(server.HttpPort());
  settings.servers.base = "http://kelvanor:geh%E9im@127.0.0.1:" + port;
  WriteDataFiles();
  server.RequestLog(true);
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  WriteFile(Account() + "/mob_kunde_x.txt", "Kunde\r\nA/3;x\r\n");
  ASSERT_TRUE(Download().IsOk()) << Joined(memo);
  server.SetRedirect("/mob/delmob.php", "/neu/delmob.php");
  EXPECT_FALSE(DeleteMobileChanges(settings, log).IsOk());
  const std::string everything = Joined(memo) + ReadFile(LocalUtf8() + "tmp.bat");
  EXPECT_EQ(everything.find("geh"), std::string::npos) << everything;
  EXPECT_NE(everything.find("http://127.0.0.1:" + port + "/mob/unzip.php"), std::string::npos)
      << everything;
  // Every script request carried it: "kelvanor:gehéim" in Windows-1252.
  const std::string requests = server.RequestLog();
  size_t logins = 0;
  for (size_t at = requests.find("Basic a2VsdmFub3I6Z2Vo6Wlt"); at != std::string::npos;
       at = requests.find("Basic a2VsdmFub3I6Z2Vo6Wlt", at + 1)) {
    ++logins;
  }
  // unzip.php, zip.php, the archive, delmob.php and where it led on the same host.
  EXPECT_EQ(logins, 5u) << requests;
}

// A server that offers encryption: http redirects to https, FTP takes TLS
// when asked. The check says so; the switch checks again through the new
// settings and only then writes them. Behind a certificate nobody vouches
// for, nothing counts as offered and nothing switches.
TEST_F(TransferOnRealisticServer, TheCheckFindsTheEncryptionOfferedAndTheSwitchWritesIt) {
  SyncServer secure(SyncServer::Https{tls.serverCert, tls.serverKey, "optional"});
  ScopedEnv trust("CURL_CA_BUNDLE", tls.caCert.c_str());
  const std::string ftpPort = std::to_string(secure.FtpPort());
  settings.servers.base = secure.BaseUrl();
  settings.servers.web = secure.BaseUrl();
  settings.servers.ftp = secure.FtpUrl();
  secure.SetRedirectEverywhere("https");
  ConnectionReport report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_TRUE(report.AllReached()) << Lines(report);
  EXPECT_EQ(report.checks[0].Line(), "Skripte: " + secure.BaseUrl() + " (Port " +
                                         std::to_string(secure.HttpPort()) + "): erreichbar, leitet nach " +
                                         secure.HttpsUrl() + W1252(" weiter, verschlüsselt."));
  EXPECT_EQ(report.checks[2].Line(),
            "Upload: " + secure.FtpUrl() + " (Port " + ftpPort +
                W1252("): erreichbar, Anmeldung gelungen, unverschlüsselt; verschlüsselt (FTP mit TLS "
                      "auf Port ") + ftpPort + "): angeboten.");
  const std::optional<EncryptionSwitch> change = OfferedEncryption(report, settings.servers);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(SwitchSettingLines(*change),
            (std::vector<std::string>{"base=" + secure.HttpsUrl(), "web=" + secure.HttpsUrl(),
                                      "ftp_tls=1"}));

  // The second check through the new settings passes: written.
  secure.ClearFailures();
  SwitchOutcome switched = SwitchToEncryption(folders, *change, settings.name, log);
  EXPECT_TRUE(switched.switched) << Joined(switched.lines);
  EXPECT_NE(switched.report.checks[0].Line().find(W1252("erreichbar, verschlüsselt")), std::string::npos);
  EXPECT_NE(switched.report.checks[2].Line().find(W1252("Anmeldung gelungen, verschlüsselt")),
            std::string::npos) << Joined(switched.lines);
  EXPECT_EQ(IniReadString(folders.ToolIni(), "sync_server", "base", ""), secure.HttpsUrl());
  EXPECT_EQ(IniReadString(folders.ToolIni(), "sync_server", "web", ""), secure.HttpsUrl());
  EXPECT_EQ(IniReadString(folders.ToolIni(), "sync_server", "ftp_tls", ""), "1");
  EXPECT_TRUE(FilesIn(secure.FtpDir()).empty());
  EXPECT_EQ(secure.RequestLog().find(".php"), std::string::npos);

  // A certificate nobody vouches for: not reached over https, FTP's TLS not
  // offered, and a switch that finds so writes nothing.
  ScopedEnv distrust("CURL_CA_BUNDLE", other.caCert.c_str());
  secure.SetRedirectEverywhere("https");
  report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_FALSE(report.checks[0].reached);
  EXPECT_NE(report.checks[0].Line().find(W1252("dort nicht erreichbar: Zertifikat nicht vertrauenswürdig")),
            std::string::npos) << Lines(report);
  EXPECT_NE(report.checks[2].Line().find(W1252("nicht angeboten, Zertifikat nicht vertrauenswürdig")),
            std::string::npos) << Lines(report);
  EXPECT_FALSE(OfferedEncryption(report, settings.servers).has_value());
  for (const char* key : {"base", "web", "ftp_tls"}) IniWriteString(folders.ToolIni(), "sync_server", key, "");
  switched = SwitchToEncryption(folders, *change, settings.name, log);
  EXPECT_FALSE(switched.switched);
  EXPECT_EQ(switched.lines.back().rfind("Nicht umgestellt", 0), 0u) << Joined(switched.lines);
  EXPECT_EQ(IniReadString(folders.ToolIni(), "sync_server", "ftp_tls", ""), "");
}

TEST_F(TransferOnRealisticServer, AnFtpServerThatRequiresTls) {
  SyncServer secure(SyncServer::Https{tls.serverCert, tls.serverKey, "explicit"});
  ScopedEnv trust("CURL_CA_BUNDLE", tls.caCert.c_str());
  settings.servers.base = secure.BaseUrl();
  settings.servers.ftp = secure.FtpUrl();
  const std::string account = secure.AccountDir(kNameUtf8);
  WriteDataFiles();

  // In the clear: refused with the server's own words, and what to set.
  Outcome result = Upload();
  EXPECT_EQ(result.Step(), "Upload zum Server");
  EXPECT_NE(result.Message().find("\"530 Non-anonymous sessions must use encryption.\""),
            std::string::npos) << result.Message();
  EXPECT_NE(result.Message().find("ftp_tls=1"), std::string::npos) << result.Message();
  EXPECT_EQ(Joined(memo).find("kwaldrimensup"), std::string::npos) << Joined(memo);
  EXPECT_TRUE(FilesIn(secure.FtpDir()).empty());
  // The check says the same, and that TLS on that port is offered.
  const std::string ftpPort = std::to_string(secure.FtpPort());
  ConnectionReport report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_EQ(report.checks[2].Line(),
            "Upload: " + secure.FtpUrl() + " (Port " + ftpPort +
                W1252("): erreichbar, aber Anmeldung abgelehnt (\"530 Non-anonymous sessions must "
                      "use encryption.\"), unverschlüsselt; verschlüsselt (FTP mit TLS auf Port ") +
                ftpPort + "): angeboten.");
  ASSERT_TRUE(OfferedEncryption(report, settings.servers).has_value());
  EXPECT_EQ(SwitchSettingLines(*OfferedEncryption(report, settings.servers)),
            std::vector<std::string>{"ftp_tls=1"});

  settings.servers.ftpTls = true;
  report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_EQ(report.checks[2].Line(), "Upload: " + secure.FtpUrl() + " (Port " + ftpPort +
                                         W1252("): erreichbar, Anmeldung gelungen, verschlüsselt."));
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  EXPECT_EQ(FilesIn(account).size(), 9u);

  // TLS from the first byte: an ftps:// address.
  SyncServer implicit(SyncServer::Https{tls.serverCert, tls.serverKey, "implicit"});
  settings.servers.base = implicit.BaseUrl();
  settings.servers.ftp = implicit.FtpsUrl();
  settings.servers.ftpTls = false;
  report = CheckConnection(settings.servers, settings.name, log);
  EXPECT_EQ(report.checks[2].Line(), "Upload: " + implicit.FtpsUrl() + " (Port " +
                                         std::to_string(implicit.FtpPort()) +
                                         W1252("): erreichbar, Anmeldung gelungen, verschlüsselt."));
  ASSERT_TRUE(Upload().IsOk()) << Joined(memo);
  EXPECT_EQ(FilesIn(implicit.AccountDir(kNameUtf8)).size(), 9u);
}

}  // namespace
}  // namespace kelvanor::testing
