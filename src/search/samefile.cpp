// The sets of entries that are one file are found with a union-find over the entries: equal
// device and inode joins two entries, and so does an overlay alias (a file seen in the mount and
// a file at the same place in one of its layers, or the inode the mount reports on the single
// file system of its layers). The root of every set is its smallest index, which stays.
#include "search/samefile.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/paths.h"

namespace vellamor {
namespace {

struct PairHash {
  std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t>& key) const {
    const std::uint64_t h =
        (key.second ^ (key.first * 0x9E3779B97F4A7C15ULL)) * 0xBF58476D1CE4E5B9ULL;
    return static_cast<std::size_t>(h ^ (h >> 31));
  }
};

class UnionFind {
public:
  explicit UnionFind(int count) : parent_(static_cast<std::size_t>(count)) {
    std::iota(parent_.begin(), parent_.end(), 0);
  }
  int Find(int i) {
    while (parent_[static_cast<std::size_t>(i)] != i) {
      int& up = parent_[static_cast<std::size_t>(i)];
      up = parent_[static_cast<std::size_t>(up)];
      i = up;
    }
    return i;
  }
  // The smaller root becomes the root of both.
  void Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return;
    if (a < b)
      parent_[static_cast<std::size_t>(b)] = a;
    else
      parent_[static_cast<std::size_t>(a)] = b;
  }

private:
  std::vector<int> parent_;
};

// A folder (ending in "/") of the mount or a layer, as the walk's paths spell it after their
// folders are resolved, and the device of the file system that holds it.
struct Place {
  int overlay = 0;
  bool view = false; // the mount itself, not a layer
  std::string folder;
  std::uint64_t device = 0;
  std::string rootInMount; // for the mount: the overlay folder it shows, ending in "/"
};

std::string AsFolder(std::string path) {
  if (path.empty() || path.back() != kPathDelim) path += kPathDelim;
  return path;
}

std::uint64_t DeviceOf(const std::string& folder) {
  struct stat st {};
  return stat(folder.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_dev) : 0;
}

// The places of every overlay, and for each overlay the one device of all its layers (0 when
// they lie on several file systems or one cannot be read).
void CollectPlaces(const std::vector<OverlayMount>& overlays, std::vector<Place>& places,
                   std::vector<std::uint64_t>& layerDevice) {
  for (std::size_t k = 0; k < overlays.size(); ++k) {
    const OverlayMount& o = overlays[k];
    Place view;
    view.overlay = static_cast<int>(k);
    view.view = true;
    view.folder = AsFolder(ResolvePath(o.mountPoint));
    view.device = static_cast<std::uint64_t>(makedev(o.major, o.minor));
    view.rootInMount = AsFolder(o.root.empty() ? std::string("/") : o.root);
    places.push_back(view);
    std::uint64_t common = 0;
    bool one = true;
    for (const std::string& layer : o.layers) {
      Place place;
      place.overlay = static_cast<int>(k);
      place.folder = AsFolder(ResolvePath(layer));
      place.rootInMount.assign(1, kPathDelim); // a layer holds the whole overlay
      place.device = DeviceOf(place.folder);
      if (place.device == 0 || (common != 0 && common != place.device)) one = false;
      common = place.device;
      places.push_back(std::move(place));
    }
    layerDevice.push_back(one ? common : 0);
  }
}

} // namespace

void MarkOverlayRepeats(const TCandidateList::Entry* entries, int count, const std::string& root,
                        const std::vector<OverlayMount>& overlays, std::vector<bool>& repeat) {
  if (overlays.empty() || count <= 1) return;
  std::vector<Place> places;
  std::vector<std::uint64_t> layerDevice;
  CollectPlaces(overlays, places, layerDevice);
  std::unordered_set<std::uint64_t> devices;
  for (const Place& place : places)
    devices.insert(place.device);

  UnionFind sets(count);
  std::unordered_map<std::pair<std::uint64_t, std::uint64_t>, int, PairHash> byInode;
  for (int i = 0; i < count; ++i) {
    const TCandidateRec* r = entries[i].record;
    if (r == nullptr || (r->Device == 0 && r->Inode == 0)) continue;
    auto [at, added] = byInode.try_emplace({r->Device, r->Inode}, i);
    if (!added) sets.Join(at->second, i);
  }
  // A file seen in the mount whose layers share one file system reports its inode there.
  for (const Place& place : places) {
    const std::uint64_t layers = layerDevice[static_cast<std::size_t>(place.overlay)];
    if (!place.view || layers == 0) continue;
    for (int i = 0; i < count; ++i) {
      const TCandidateRec* r = entries[i].record;
      if (r == nullptr || r->Device != place.device) continue;
      if (auto at = byInode.find({layers, r->Inode}); at != byInode.end()) sets.Join(at->second, i);
    }
  }

  // Places of the files on an overlay's devices, keyed by overlay and place below its root.
  std::unordered_map<std::string, std::string> resolvedFolders;
  std::unordered_map<std::string, int> views;
  std::vector<std::pair<std::string, int>> layerFiles;
  std::string path;
  for (int i = 0; i < count; ++i) {
    const TCandidateRec* r = entries[i].record;
    if (r == nullptr || devices.count(r->Device) == 0) continue;
    path.assign(root).append(entries[i].name());
    const std::string folder(FolderPart(path));
    auto [at, added] = resolvedFolders.try_emplace(folder);
    if (added) at->second = AsFolder(ResolvePath(folder));
    std::string resolved = at->second;
    resolved.append(FileNamePart(path));
    for (const Place& place : places) {
      if (place.device != r->Device || !PathHasPrefix(resolved, place.folder)) continue;
      std::string key = std::to_string(place.overlay);
      key.append(1, '\0').append(place.rootInMount).append(resolved, place.folder.size());
      if (place.view)
        views.try_emplace(std::move(key), i);
      else
        layerFiles.emplace_back(std::move(key), i);
      break;
    }
  }
  for (const auto& [key, i] : layerFiles)
    if (auto at = views.find(key); at != views.end()) sets.Join(at->second, i);

  for (int i = 0; i < count; ++i) {
    if (sets.Find(i) == i) continue;
    if (repeat.empty()) repeat.assign(static_cast<std::size_t>(count), false);
    repeat[static_cast<std::size_t>(i)] = true;
  }
}

void MarkOverlayRepeats(const TCandidateList::Entry* entries, int count, const std::string& root,
                        std::vector<bool>& repeat) {
  const std::vector<OverlayMount> overlays = ReadOverlayMounts();
  MarkOverlayRepeats(entries, count, root, overlays, repeat);
}

} // namespace vellamor
