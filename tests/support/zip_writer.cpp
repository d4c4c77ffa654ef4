#include "support/zip_writer.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <zlib.h>

#include <stdexcept>

std::string le16(uint16_t v) { return std::string{(char)(v & 0xFF), (char)(v >> 8)}; }

std::string le32(uint32_t v) { return le16((uint16_t)v) + le16((uint16_t)(v >> 16)); }

std::string signature(uint8_t a, uint8_t b) { return std::string("PK") + (char)a + (char)b; }

uint32_t crcOf(const std::string& data) {
    return (uint32_t)crc32(0L, (const Bytef*)data.data(), (uInt)data.size());
}

std::string deflateRaw(const std::string& data) {
    z_stream z = {};
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef*)&out[0];
    z.avail_out = (uInt)out.size();
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

// The traditional PKWARE cipher, written from the ZIP format's note.
struct Cipher {
    uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
    const z_crc_t* table = get_crc_table();
    uint32_t step(uint32_t v, uint8_t b) const { return table[(v ^ b) & 0xFF] ^ (v >> 8); }
    void update(uint8_t p) {
        k0 = step(k0, p);
        k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
        k2 = step(k2, (uint8_t)(k1 >> 24));
    }
    explicit Cipher(const std::string& password) {
        for (unsigned char c : password) update(c);
    }
    uint8_t keystream() const {
        uint16_t t = (uint16_t)(k2 | 2);
        return (uint8_t)(((unsigned)t * (t ^ 1)) >> 8);
    }
    std::string encrypt(const std::string& plain) {
        std::string out = plain;
        for (char& c : out) {
            uint8_t p = (uint8_t)c;
            c = (char)(p ^ keystream());
            update(p);
        }
        return out;
    }
};

}  // namespace

// From the AE format's description: PBKDF2-HMAC-SHA1 over the salt, 1000
// iterations, gives the AES key, the HMAC key and the 2-byte verifier; the
// keystream is the encryption of a little-endian counter from 1; the code
// is the first 10 bytes of HMAC-SHA1 over the encrypted data.
std::string aesEncrypt(const std::string& plain, const std::string& password, uint8_t strength,
                       const std::string& salt) {
    int key_size = 8 + 8 * strength;
    unsigned char keys[66];
    if (!PKCS5_PBKDF2_HMAC_SHA1(password.data(), (int)password.size(), (const unsigned char*)salt.data(),
                                (int)salt.size(), 1000, 2 * key_size + 2, keys))
        throw std::runtime_error("PBKDF2");
    const EVP_CIPHER* ecb = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, ecb, nullptr, keys, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string data = plain;
    unsigned char counter[16] = {0}, block[16];
    for (size_t at = 0; at < data.size(); at += 16) {
        for (int i = 0; i < 16 && ++counter[i] == 0; i++) {
        }
        int n = 0;
        EVP_EncryptUpdate(ctx, block, &n, counter, 16);
        for (size_t i = 0; i < 16 && at + i < data.size(); i++) data[at + i] = (char)(data[at + i] ^ block[i]);
    }
    EVP_CIPHER_CTX_free(ctx);
    unsigned char mac[20];
    unsigned int mac_size = 0;
    HMAC(EVP_sha1(), keys + key_size, key_size, (const unsigned char*)data.data(), data.size(), mac, &mac_size);
    return salt + std::string((const char*)keys + 2 * key_size, 2) + data + std::string((const char*)mac, 10);
}

void ZipWriter::put(const std::string& bytes, bool atomic) {
    if (bytes.empty()) return;
    pieces_.push_back(Piece{bytes_.size(), bytes.size(), atomic});
    bytes_ += bytes;
}

void ZipWriter::raw(const std::string& bytes, bool atomic) { put(bytes, atomic); }

void ZipWriter::add(const ZipEntry& e) {
    uint32_t true_crc = crcOf(e.data);
    std::string body = e.method == 8 ? deflateRaw(e.data) : e.data;
    uint16_t flags = e.flags | (e.streamed ? 8 : 0);
    uint16_t method = e.method;
    std::string crypt_header;
    std::string extra = e.extra;
    if (!e.password.empty() && e.aes_strength) {
        flags |= 1;
        std::string salt = e.aes_salt;
        if (salt.empty())
            for (int i = 0; i < 4 + 4 * e.aes_strength; i++) salt += (char)(0xA7 + 29 * i);
        std::string stored = aesEncrypt(body, e.password, e.aes_strength, salt);
        crypt_header = stored.substr(0, salt.size() + 2);
        body = stored.substr(salt.size() + 2);
        extra = le16(0x9901) + le16(7) + le16(e.aes_version) + "AE" + (char)e.aes_strength + le16(method) + extra;
        method = 99;
        if (e.aes_version == 2) true_crc = 0;
    } else if (!e.password.empty()) {
        flags |= 1;
        Cipher cipher(e.password);
        std::string header;
        for (int i = 0; i < 11; i++) header += (char)(0x5A + 37 * i);
        header += (char)((flags & 8) ? (e.dos_time >> 8) : (true_crc >> 24));
        crypt_header = cipher.encrypt(header);
        body = cipher.encrypt(body);
    }
    std::string payload = e.payload ? *e.payload : crypt_header + body;
    uint32_t csize = e.compressed_size.value_or((uint32_t)(crypt_header.size() + body.size()));
    uint32_t usize = e.uncompressed_size.value_or((uint32_t)e.data.size());
    uint32_t crc = e.crc.value_or(true_crc);
    uint32_t offset = (uint32_t)bytes_.size();
    uint32_t local_crc = e.streamed ? 0 : crc;
    uint32_t local_csize = e.streamed ? 0 : csize;

    std::string header = le16(20) + le16(flags) + le16(method) + le16(e.dos_time) + le16(e.dos_date) +
                         le32(local_crc) + le32(local_csize) + le32(usize) +
                         le16(e.name_length.value_or((uint16_t)e.name.size())) +
                         le16((uint16_t)extra.size());
    put(signature(3, 4), true);
    put(header + e.name + extra, true);
    if (!e.payload && !crypt_header.empty()) {
        put(crypt_header, true);
        put(body, false);
    } else {
        put(payload, false);
    }
    if (flags & 8)
        put(e.descriptor.value_or((e.descriptor_signature ? signature(7, 8) : "") + le32(crc) + le32(csize) +
                                  le32(usize)),
            false);
    central_.push_back(Central{e.name, flags, method, e.dos_time, e.dos_date, crc, csize, usize, offset});
}

void ZipWriter::finish(const std::string& comment) {
    uint32_t start = (uint32_t)bytes_.size();
    for (const auto& c : central_) {
        std::string h = le16(20) + le16(20) + le16(c.flags) + le16(c.method) + le16(c.time) +
                        le16(c.date) + le32(c.crc) + le32(c.csize) + le32(c.usize) +
                        le16((uint16_t)c.name.size()) + le16(0) + le16(0) + le16(0) + le16(0) +
                        le32(0) + le32(c.offset);
        put(signature(1, 2) + h + c.name, true);
    }
    uint32_t size = (uint32_t)bytes_.size() - start;
    uint16_t n = (uint16_t)central_.size();
    put(signature(5, 6) + le16(0) + le16(0) + le16(n) + le16(n) + le32(size) + le32(start) +
            le16((uint16_t)comment.size()) + comment,
        true);
}

std::vector<std::string> ZipWriter::split(size_t capacity) const {
    std::vector<std::string> disks(1, signature(7, 8));
    for (const auto& p : pieces_) {
        size_t at = p.offset, left = p.size;
        while (left) {
            size_t room = capacity - disks.back().size();
            if (p.atomic && left > room) {
                if (left > capacity) throw std::runtime_error("piece larger than a disk");
                disks.emplace_back();
                continue;
            }
            if (room == 0) {
                disks.emplace_back();
                continue;
            }
            size_t n = left < room ? left : room;
            disks.back() += bytes_.substr(at, n);
            at += n;
            left -= n;
        }
    }
    return disks;
}

std::string makeZip(const std::vector<ZipEntry>& entries) {
    ZipWriter w;
    for (const auto& e : entries) w.add(e);
    w.finish();
    return w.bytes();
}

std::string varied(size_t n, unsigned seed) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 24);
    }
    return s;
}
