#include "tools/standin/zip_selection.h"

#include <algorithm>
#include <map>

#include "tools/standin/upload_text.h"

namespace standin {

namespace {

// The folders a key lies in: "a/b/c" -> "a", "a/b".
std::vector<std::string> folders_of(const std::string& key) {
  std::vector<std::string> folders;
  for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
    folders.push_back(key.substr(0, slash));
  return folders;
}

}  // namespace

std::vector<size_t> select_zip_members(const formats::zip_directory& dir, const std::vector<std::string>& dos_masks) {
  std::vector<size_t> selected;
  for (size_t i = 0; i < dir.members.size(); ++i) {
    const formats::zip_member& m = dir.members[i];
    // A folder holds no data (the walk makes sure); a link is dropped from
    // the work directory and holds the archive in its test.
    if (m.is_folder || m.is_link) continue;
    if (member_must_be_scanned(m.all_names(), dos_masks)) selected.push_back(i);
  }
  return selected;
}

std::string zip_path_key(const std::string& name) {
  std::string key, part;
  auto finish = [&]() {
    if (!part.empty() && part != "." && part != "..") {
      if (!key.empty()) key += '/';
      key += part;
    }
    part.clear();
  };
  for (unsigned char c : name) {
    if (c < 0x20 || c > 0x7E) return std::string();
    if (c == '/' || c == '\\') {
      finish();
    } else {
      part += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
  }
  finish();
  return key;
}

std::vector<std::vector<size_t>> plan_zip_rounds(const formats::zip_directory& dir,
                                                 const std::vector<size_t>& selected) {
  std::vector<std::vector<size_t>> rounds, alone;
  // The last round each key was written in, as a file and as a folder.
  std::map<std::string, size_t> file_round, folder_round;
  for (size_t index : selected) {
    std::vector<std::string> keys;
    bool predictable = true;
    for (const std::string& name : dir.members[index].all_names()) {
      std::string key = zip_path_key(name);
      if (key.empty()) predictable = false;
      keys.push_back(key);
    }
    if (!predictable) {
      alone.push_back({index});
      continue;
    }
    // After every round that holds a member it would meet.
    size_t round = 0;
    auto after = [&](const std::map<std::string, size_t>& seen, const std::string& key) {
      auto found = seen.find(key);
      if (found != seen.end()) round = std::max(round, found->second + 1);
    };
    for (const std::string& key : keys) {
      after(file_round, key);
      after(folder_round, key);
      for (const std::string& folder : folders_of(key)) after(file_round, folder);
    }
    if (round == rounds.size()) rounds.emplace_back();
    rounds[round].push_back(index);
    for (const std::string& key : keys) {
      file_round[key] = std::max(file_round[key], round);
      for (const std::string& folder : folders_of(key)) folder_round[folder] = std::max(folder_round[folder], round);
    }
  }
  rounds.insert(rounds.end(), alone.begin(), alone.end());
  return rounds;
}

}  // namespace standin
