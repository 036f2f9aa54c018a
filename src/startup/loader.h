// The application image loader: finds the image (resource, appended or
// loose-file form), reads its segments, binds its imports, registers its
// resources and options and calls its entry routine.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "object/code_symbols.h"
#include "vexa.h"

namespace vexa {

// Segments of a loaded image.  Absent segments have length 0 and no memory.
struct ImageSegments {
    uint8_t *code = nullptr;
    uint32_t codeLength = 0;
    uint8_t *data = nullptr;
    uint32_t dataLength = 0;
    uint8_t *imports = nullptr;
    uint32_t importLength = 0;
    uint8_t *symbols = nullptr;
    uint32_t symbolsLength = 0;
    uint8_t *resources = nullptr;
    uint32_t resourcesLength = 0;
    uint8_t *options = nullptr;
    uint32_t optionsLength = 0;
};

struct ImageResource {
    uint32_t type;
    uint16_t id;
    const uint8_t *data;
    uint32_t length;
    uint32_t fileOffset;
};

// Reads a container without its marker from memory: segments are copied
// into fresh memory (code into executable memory).  `resourceOffset` gets
// the container-relative offset of the resource segment.  False when the
// bytes end before a segment does, or memory for a segment cannot be had;
// `refusal`, when given, then gets a text saying which (static storage).
bool ReadContainer(const uint8_t *bytes, size_t size, ImageSegments &out, uint32_t &resourceOffset,
                   const char **refusal = nullptr);

// Checks every length, site and offset of the import stream, symbol table,
// resource segment and option stream against the segments.  An image that
// passes cannot make binding or registration touch memory outside them.
// `refusal`, when given, gets the first fault found (a static text), or
// null for an image that passes.
bool ValidateImage(const ImageSegments &image, const char **refusal = nullptr);

// Takes a freshly read image or refuses it: a refused image (no code, or
// one ValidateImage rejects) gets the corrupt-executable report, with the
// reason on standard error, and all of its segments' memory is released.
bool AcceptImage(ImageSegments &image);

// Binds the import stream into the code (relocations, runtime and library
// imports), reporting unbound names.  Expects a validated image.
void BindImports(ImageSegments &image);

// Resource table and option text of the image.
void RegisterResources(const ImageSegments &image, uint32_t resourceFileBase);
void RegisterOptions(const ImageSegments &image);
const std::vector<ImageResource> &ImageResources();
VexaString *ImageOptionText();  // borrowed; null when absent
bool ImageOptionsSeen();

// Libraries loaded for library imports so far (each name once, any case).
size_t LoadedLibraryCount();

// Publishes `image` as the process's image (code base, symbols ...).
void PublishImage(const ImageSegments &image);
const ImageSegments &CurrentImage();

// The loader proper, called once by main: whether the image ran, or why
// not (a refused image has had its report).
enum class ImageRun { Ran, NoImage, Refused };
ImageRun LoadAndRunImage();

// The names of the image's symbol table once call stacks have asked for
// them (kept for the process's life).
void CollectSymbolNames(std::unordered_set<VexaString *> &out);

}  // namespace vexa
