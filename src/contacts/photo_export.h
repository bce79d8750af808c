#pragma once
// The export behind brevanto_contacts_export, for a given address book.

#include <cstdint>
#include <filesystem>

namespace shell::contacts {

inline constexpr std::int32_t EXPORT_DENIED = -1;
inline constexpr std::int32_t EXPORT_FAILED = -2;

// The staging folder of `folder`: its name followed by ".new", beside it.
std::filesystem::path staging_folder(const std::filesystem::path& folder);

// New photo bytes one pass may write. A contact's photo is written once, under its first address; its other
// addresses are hard links to that file (a copy only where the file system refuses the link). The first
// photo that does not fit in what is left spends the budget: no new photo is written after it, while links
// to photos already written still are.
inline constexpr std::uint64_t PHOTO_BYTES_BUDGET = std::uint64_t{256} << 20;

struct PhotoBudget {
  std::uint64_t bytes = PHOTO_BYTES_BUDGET;  // photo bytes the pass may still write
  std::int32_t skipped = 0;                  // names left out because the bytes were spent
};

// Waits up to CONTACTS_PERMISSION_WAIT (scaled) for an undecided access request; -1 unless access is then
// granted. Otherwise removes a staging folder left from an earlier pass, makes a new one, writes every photo
// into it (within `budget`, see PhotoBudget) and swaps it with `folder` in one exchange (the core sees the
// old folder or the new one, never none), then removes the old one. A photo that cannot be written is skipped
// and not counted. The export thread; blocks it.
std::int32_t export_photos(const std::filesystem::path& folder, const std::filesystem::path& book,
                           PhotoBudget& budget);
// The same with a budget of PHOTO_BYTES_BUDGET.
std::int32_t export_photos(const std::filesystem::path& folder, const std::filesystem::path& book);

}  // namespace shell::contacts
