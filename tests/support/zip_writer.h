// A small ZIP writer for tests: well-formed archives, and hostile ones with
// names, sizes and CRCs that lie. It knows which runs of bytes the reader
// must find whole on one disk, so that it can also cut the archive into the
// files of a spanned set.
//
// It shares no code with the engine: CRC, Deflate and the traditional
// cipher come from zlib and from its own small implementation, AES entries'
// keys, cipher and code from OpenSSL's libcrypto.
#ifndef VSFX_TESTS_SUPPORT_ZIP_WRITER_H
#define VSFX_TESTS_SUPPORT_ZIP_WRITER_H

#include <stdint.h>

#include <optional>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;
    std::string data;                   // the entry's content
    uint16_t method = 0;                // 0 stored, 8 Deflate (any other is written stored)
    uint16_t flags = 0;                 // bit 3: a data descriptor follows the data
    uint16_t dos_time = 0;              // 00:00:00
    uint16_t dos_date = (1 << 5) | 1;   // 1 January 1980
    std::string extra;                  // extra field bytes
    std::string password;               // not empty: traditional encryption (sets bit 0), or AES:
    uint8_t aes_strength = 0;           // 1 to 3: AES-128, -192, -256 (method 99 and its extra field)
    uint16_t aes_version = 2;           // AE-1 or AE-2 (the CRC written as 0)
    std::string aes_salt;               // the salt; a fixed one of the strength's size when empty
    // Bit 3 as streaming writers use it: zeros where the local header's CRC
    // and compressed size go, the values (true, or the lies below) in the
    // descriptor and the central directory only.
    bool streamed = false;
    bool descriptor_signature = true;   // the descriptor's optional signature
    // Lies for hostile archives; by default the true values are written.
    std::optional<uint32_t> crc;
    std::optional<uint32_t> compressed_size;
    std::optional<uint32_t> uncompressed_size;
    std::optional<uint16_t> name_length;
    std::optional<std::string> payload;  // the bytes after the header, verbatim
    std::optional<std::string> descriptor;  // with bit 3: these bytes after the data instead
};

class ZipWriter {
public:
    // A local entry: signature, header, name and extra, (encryption header),
    // data, (descriptor).
    void add(const ZipEntry& entry);
    // Bytes of any kind where a record is expected. Atomic bytes are never cut
    // by a disk boundary.
    void raw(const std::string& bytes, bool atomic = true);
    // The central directory of the entries added so far and the end record.
    void finish(const std::string& comment = "");

    const std::string& bytes() const { return bytes_; }

    // Cuts the archive into disk files of at most capacity bytes each; disk 1
    // starts with the spanning marker. A run that must be read whole (a
    // signature, a header with its name and extra field, an encryption
    // header) that does not fit moves to the next disk; entry data is cut
    // anywhere.
    std::vector<std::string> split(size_t capacity) const;

private:
    struct Piece {
        size_t offset, size;
        bool atomic;
    };
    void put(const std::string& bytes, bool atomic);
    struct Central {
        std::string name;
        uint16_t flags, method, time, date;
        uint32_t crc, csize, usize, offset;
    };
    std::string bytes_;
    std::vector<Piece> pieces_;
    std::vector<Central> central_;
};

// A whole archive of entries with its central directory.
std::string makeZip(const std::vector<ZipEntry>& entries);

// An AES entry's data as stored: salt, verifier, the data in counter mode,
// authentication code.
std::string aesEncrypt(const std::string& plain, const std::string& password, uint8_t strength,
                       const std::string& salt);

// Raw Deflate (no header) of data at zlib's best level.
std::string deflateRaw(const std::string& data);
uint32_t crcOf(const std::string& data);

// n bytes that Deflate cannot shrink, the same for the same seed.
std::string varied(size_t n, unsigned seed = 1);

// Little-endian bytes.
std::string le16(uint16_t v);
std::string le32(uint32_t v);

// The four signature bytes: "PK" and the two given.
std::string signature(uint8_t a, uint8_t b);

#endif
