/*
 * Reads a packed launcher back and lists, checks or extracts its entries. Open fills an
 * OpenArchive with the parsed directory, the names and the stream overlaps; List, Verify and
 * Extract start with it and then walk the entries by index. Verify and Extract run EntryFault and
 * stop at the first fault, while List shows faults of range and name below the rows and does not
 * inflate the entries. The checks must go in entry order with one NameSet for the whole pass,
 * because a name is judged against those before it.
 */
#include "packer/commands/inspect.h"

#include <stdio.h>

#include <algorithm>
#include <vector>

#include "packer/archive/archive_reader.h"
#include "packer/archive/code_page.h"
#include "packer/archive/name_rules.h"
#include "packer/commands/run_options.h"
#include "packer/host/display_text.h"
#include "packer/host/hex.h"
#include "packer/host/host_files.h"
#include "packer/pe/branding.h"
#include "packer/pe/pe_image.h"

namespace {

// `names` and `overlaps` run parallel to `view.entries`, so one index serves all three. The file
// is kept here because entries are inflated from it after the directory has been read.
struct OpenArchive {
  InputFile file;
  ArchiveView view;
  std::vector<EntryName> names;
  std::vector<StreamOverlap> overlaps;
};

std::string LauncherRefusal(const std::string& launcher, const std::string& text) {
  return Refusal(launcher + ": " + text);
}

std::string EntryLabel(const OpenArchive& archive, size_t index) {
  return "entry " + std::to_string(index + 1) + " " + Quoted(archive.names[index].text);
}

// Opens the launcher and reads its directory; reports the fault otherwise.
bool Open(const std::string& launcher, unsigned codePage, OpenArchive& archive, Console& console) {
  Fault error = archive.file.Open(launcher);
  if (!error.empty()) {
    console.Report(LauncherRefusal(launcher, "cannot open it: " + error));
    return false;
  }
  std::string fault = ReadArchive(archive.file, archive.view);
  if (!fault.empty()) {
    console.Report(LauncherRefusal(launcher, fault));
    return false;
  }
  for (const PayloadEntry& record : archive.view.entries) {
    EntryName name;
    (void)CheckStoredName(record, codePage, name);  // judged per entry, in the launcher's order
    // Added even when the check failed, so that names[i] stays the name of entries[i].
    archive.names.push_back(name);
  }
  archive.overlaps = FindOverlaps(archive.view);
  return true;
}

// What is wrong with the name of entry `index`, or "": its own rules, then a
// clash with an earlier name.
std::string NameFault(const OpenArchive& archive, size_t index, unsigned codePage, NameSet& seen) {
  EntryName name;
  std::string broken = CheckStoredName(archive.view.entries[index], codePage, name);
  if (!broken.empty()) return "unsafe name: the name " + broken;
  size_t earlier = 0;
  if (!seen.Add(name, index, earlier)) {
    return "unsafe name: it differs only in letter case from " + EntryLabel(archive, earlier) +
           ", so both are written to one file";
  }
  return "";
}

// Adds the label of the other entry, which the four-argument ClaimFault takes as text; it is empty
// when the overlap is not with an entry.
std::string ClaimFault(const OpenArchive& archive, size_t index) {
  const StreamOverlap& overlap = archive.overlaps[index];
  std::string other = overlap.with == StreamOverlap::ENTRY ? EntryLabel(archive, overlap.entry) : "";
  return ClaimFault(archive.view, archive.overlaps, index, other);
}

// The first fault of entry `index` as the launcher meets it: its place, its
// stream and size, then its name.
std::string EntryFault(const OpenArchive& archive, size_t index, unsigned codePage, NameSet& seen) {
  const PayloadEntry& entry = archive.view.entries[index];
  // A fault stops the checks after it, so the range has been checked before InflateEntry reads the
  // stream, and a name enters `seen` only for an entry whose data passed.
  std::string fault = EntryRangeFault(archive.view, entry);
  if (fault.empty()) fault = ClaimFault(archive, index);
  if (fault.empty()) fault = InflateEntry(archive.file, entry, nullptr);
  if (fault.empty() && PiecesOf(archive.view, index).count != 0) fault = PiecesFault(archive.file, archive.view, index);
  if (fault.empty()) fault = NameFault(archive, index, codePage, seen);
  return fault;
}

std::string StartedEntryLine(const OpenArchive& archive, unsigned codePage) {
  const std::vector<EntryName>& names = archive.names;
  // Searches the encoded bytes with the code page's lead bytes, since in a double-byte page such
  // as 932 a trail byte can equal an ASCII letter. The number of names as the result means no
  // match, which also covers an archive without entries.
  size_t started = StartedEntry(
      names.size(), [&](size_t i) { return names[i].encoded.c_str(); }, LeadBytesOf(codePage));
  return started == names.size() ? "the launcher will start nothing: no entry ends in \".exe\""
                                 : "the launcher will start " + Quoted(names[started].text);
}

std::string Summary(const std::string& launcher, const ArchiveView& view) {
  std::string text = launcher + ": " + std::to_string(view.entries.size()) + " entries after an image of " +
                     std::to_string(view.footer.payloadStart) + " bytes, directory at " +
                     Hex(view.footer.directoryOffset, 8);
  if (view.certificateSize != 0) {
    text += ", signed (certificate table of " + std::to_string(view.certificateSize) + " bytes at " +
            Hex(view.end, 8) + ")";
  }
  size_t cut = 0;
  // Adds 1 for an entry with pieces and 0 otherwise, so `cut` counts entries while recordCount
  // counts pieces.
  for (size_t i = 0; i < view.entries.size(); ++i) cut += PiecesOf(view, i).count != 0;
  if (cut != 0) {
    text += ", " + std::to_string(cut) + (cut == 1 ? " entry" : " entries") + " cut into " +
            std::to_string(view.index.recordCount) + (view.index.recordCount == 1 ? " piece" : " pieces");
  } else if (view.indexIgnored) {
    text += ", a piece index that does not hold together (the launcher ignores it)";
  }
  return text;
}

std::string EntryRow(const PayloadEntry& entry, EntryCodec codec, const EntryName& name) {
  char ratio[16] = "-";
  // An empty entry keeps "-", which avoids a division by zero. 250 packed bytes of 1000 give
  // 25.0%; the widest result for 32-bit sizes, 4294967295 packed bytes for 1, is 429496729500.0%
  // and with its terminator fills the 16 bytes exactly.
  if (entry.size != 0) snprintf(ratio, sizeof(ratio), "%.1f%%", 100.0 * entry.packedSize / entry.size);
  char row[96];
  snprintf(row, sizeof(row), "%10s %10u %10u %7s  %s  ", Hex(entry.offset, 8).c_str(), entry.size,
           entry.packedSize, ratio, CodecName(codec));
  return row + Quoted(name.text);
}

// What the image before the payload carries: its icon, version, level and
// run settings.
std::vector<std::string> ImageResources(const OpenArchive& archive) {
  // Stops at payloadStart, so that payload bytes are not parsed as headers when the image is
  // shorter than the usual read.
  Bytes head(std::min<uint64_t>(archive.view.footer.payloadStart, PE_HEADERS_READ_SIZE));
  PeHeaders pe;
  std::vector<Resource> resources;
  std::string fault = !archive.file.ReadAt(0, head.data(), head.size()) ? "cannot be read"
                                                                         : ReadPeHeaders(head.data(), head.size(), pe);
  if (fault.empty()) fault = ReadFileResources(archive.file, pe, resources);
  // A fault becomes a line of the listing, not a refusal: the entries can still be shown.
  if (!fault.empty()) return {"resources: none readable (the image " + fault + ")"};
  std::vector<std::string> lines = DescribeBranding(resources);
  for (const std::string& line : DescribeRunSettings(resources)) lines.push_back(line);
  return lines;
}

bool WriteEntry(const OpenArchive& archive, size_t index, const std::string& directory,
                Console& console, const std::string& launcher) {
  std::string path = JoinPath(directory, archive.names[index].text);
  OutputFile out;
  // NEW_ONLY refuses an existing file, and the return below comes before RemoveFile, so a file
  // that was there already is not deleted.
  Fault error = out.Create(path, OutputFile::NEW_ONLY);
  if (!error.empty()) {
    console.Report(LauncherRefusal(launcher, "cannot create " + path + ": " + error));
    return false;
  }
  std::string fault = InflateEntry(archive.file, archive.view.entries[index],
                                   [&](const unsigned char* data, size_t length) {
                                     // Keeps the write error outside the lambda and returns false
                                     // to report the failure to InflateEntry; the message below
                                     // prefers this error to the fault.
                                     error = out.Write(data, length);
                                     return error.empty();
                                   });
  // Closing is part of writing: an error reported here also counts as a failure and gets the file
  // removed.
  if (fault.empty()) error = out.Close();
  if (fault.empty() && error.empty()) return true;
  (void)out.Close();  // the file is removed whatever its close reports
  RemoveFile(path);
  console.Report(LauncherRefusal(launcher, "cannot write " + path + ": " + (error.empty() ? fault : error)));
  return false;
}

}  // namespace

// Returns EXIT_OK even when entries have faults, since these are shown as results.
int List(const std::string& launcher, unsigned codePage, Console& console) {
  OpenArchive archive;
  if (!Open(launcher, codePage, archive, console)) return EXIT_REFUSED;
  console.Print(Summary(launcher, archive.view));
  for (const std::string& line : ImageResources(archive)) console.Print(line);
  console.Print("    offset       size     packed   ratio  codec name");
  NameSet seen;
  for (size_t i = 0; i < archive.view.entries.size(); ++i) {
    const PayloadEntry& entry = archive.view.entries[i];
    console.Print(EntryRow(entry, archive.view.codecs[i], archive.names[i]));
    std::string fault = EntryRangeFault(archive.view, entry);
    if (fault.empty()) fault = NameFault(archive, i, codePage, seen);
    if (!fault.empty()) console.Print("           the launcher fails on this entry: " + fault);
  }
  console.Print(StartedEntryLine(archive, codePage));
  return EXIT_OK;
}

int Verify(const std::string& launcher, unsigned codePage, Console& console) {
  OpenArchive archive;
  if (!Open(launcher, codePage, archive, console)) return EXIT_REFUSED;
  // List only mentions such an index in its summary; here it is a refusal, made before any entry
  // is inflated.
  if (archive.view.indexIgnored) {
    console.Report(LauncherRefusal(launcher, "its piece index does not hold together; the launcher ignores it and "
                                             "inflates every entry whole"));
    return EXIT_REFUSED;
  }
  NameSet seen;
  // 64 bits, because a sum of 32-bit sizes can pass 4 GiB.
  uint64_t inflated = 0;
  for (size_t i = 0; i < archive.view.entries.size(); ++i) {
    std::string fault = EntryFault(archive, i, codePage, seen);
    if (!fault.empty()) {
      console.Report(LauncherRefusal(launcher, EntryLabel(archive, i) + ": " + fault));
      return EXIT_REFUSED;
    }
    inflated += archive.view.entries[i].size;
  }
  console.Print(launcher + ": OK, " + std::to_string(archive.view.entries.size()) + " entries, " +
                std::to_string(inflated) + " bytes inflated");
  console.Print(StartedEntryLine(archive, codePage));
  return EXIT_OK;
}

int Extract(const std::string& launcher, const std::string& directory, unsigned codePage,
            Console& console) {
  OpenArchive archive;
  if (!Open(launcher, codePage, archive, console)) return EXIT_REFUSED;
  NameSet seen;
  // Checks all entries before the directory is made, so a fault in the last one still leaves
  // nothing extracted. The price is that entries are inflated twice, here and in WriteEntry.
  for (size_t i = 0; i < archive.view.entries.size(); ++i) {
    std::string fault = EntryFault(archive, i, codePage, seen);
    if (!fault.empty()) {
      console.Report(LauncherRefusal(launcher, EntryLabel(archive, i) + ": " + fault + "; nothing was extracted"));
      return EXIT_REFUSED;
    }
  }
  Fault error = MakeDirectory(directory);
  if (!error.empty()) {
    console.Report(LauncherRefusal(launcher, "cannot create " + directory + ": " + error));
    return EXIT_REFUSED;
  }
  // A failure here ends the pass; the entries written before it stay in the directory.
  for (size_t i = 0; i < archive.view.entries.size(); ++i) {
    if (!WriteEntry(archive, i, directory, console, launcher)) return EXIT_REFUSED;
  }
  console.Print("extracted " + std::to_string(archive.view.entries.size()) + " entries into " + directory);
  return EXIT_OK;
}
