#include "response/content_decoder.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <utility>

#include <brotli/decode.h>
#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

namespace {

// Between two stages, and the most one library call writes into.
constexpr std::size_t kLinkSize = 64 * 1024;
// One decode() call writes at most this much, whatever max allows: out is
// grown by the room before the library writes into it.
constexpr std::size_t kMostPerCall = 1024 * 1024;
// 8 MiB: what a zstd frame may ask for, so memory stays bounded.
constexpr int kZstdWindowLogMax = 23;

const char* const kTrailing = "trailing data after the end";
const char* const kTruncated = "the body ends before the end of the data";

// Handed to a library instead of a null pointer when there is no input.
const unsigned char kNoBytes[1] = {0};

// What one call of a stage did.
struct Step {
    std::size_t consumed = 0;
    std::size_t produced = 0;
};

// One coding undone. Failures are kept: a failed stage makes no more progress.
class Stage {
public:
    explicit Stage(Coding coding) : coding_(coding) {}
    virtual ~Stage() = default;
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

    Coding coding() const { return coding_; }
    // Decodes from in into out[0, cap), cap > 0. Bytes produced before a
    // failure are counted in the step.
    Step run(std::string_view in, unsigned char* out, std::size_t cap)
    {
        if (failed_)
            return {};
        const Step step = decode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), out, cap);
        taken_ += step.consumed;
        return step;
    }
    // The data ended where it may end: nothing more is needed.
    virtual bool complete() const = 0;

    bool failed() const { return failed_; }
    const std::string& reason() const { return reason_; }
    std::uint64_t failedAt() const { return failedAt_; } // in this stage's input
    std::uint64_t taken() const { return taken_; }

protected:
    virtual Step decode(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap) = 0;

    void fail(std::string reason, std::uint64_t at)
    {
        failed_ = true;
        reason_ = std::move(reason);
        failedAt_ = at;
    }

    // Input taken before the current call.
    std::uint64_t takenBefore() const { return taken_; }

private:
    Coding coding_;
    std::uint64_t taken_ = 0;
    bool failed_ = false;
    std::string reason_;
    std::uint64_t failedAt_ = 0;
};

uInt clampToUInt(std::size_t n)
{
    return static_cast<uInt>(std::min<std::size_t>(n, UINT_MAX));
}

// zlib's inflate(). It reads bits as it needs them: its count of bytes read
// places a failure.
class ZlibStage : public Stage {
public:
    using Stage::Stage;
    ~ZlibStage() override
    {
        if (ready_)
            inflateEnd(&z_);
    }

protected:
    bool start(int windowBits)
    {
        const int r = inflateInit2(&z_, windowBits);
        if (r != Z_OK) {
            fail(reasonOf(r), takenBefore());
            return false;
        }
        ready_ = true;
        return true;
    }

    // One inflate() call; used and made tell what it took and wrote.
    int inflateOnce(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t room, std::size_t& used,
                    std::size_t& made)
    {
        z_.next_in = const_cast<Bytef*>(n > 0 ? in : kNoBytes);
        z_.avail_in = clampToUInt(n);
        z_.next_out = out;
        z_.avail_out = clampToUInt(room);
        const uInt availIn = z_.avail_in;
        const uInt availOut = z_.avail_out;
        const int r = inflate(&z_, Z_NO_FLUSH);
        used = availIn - z_.avail_in;
        made = availOut - z_.avail_out;
        return r;
    }

    std::string reasonOf(int code) const { return z_.msg ? z_.msg : zError(code); }

    // Counted here, not from total_in, which inflate() leaves behind when it
    // asks for a dictionary.
    static std::uint64_t lastRead(std::uint64_t read) { return read > 0 ? read - 1 : 0; }

    z_stream z_{};

private:
    bool ready_ = false;
};

// gzip members one after another, as gzip -d reads them.
class GzipStage : public ZlibStage {
public:
    GzipStage() : ZlibStage(Coding::Gzip) { start(16 + 15); }

    bool complete() const override { return ended_ && between_ && magicSeen_ == 0; }

protected:
    Step decode(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap) override
    {
        static const unsigned char kMagic[2] = {0x1f, 0x8b};
        Step s;
        for (;;) {
            if (between_) {
                // After a member only another member may follow; checked here
                // so that anything else is trailing data from its first byte.
                while (magicSeen_ < 2 && s.consumed < n) {
                    if (in[s.consumed] != kMagic[magicSeen_]) {
                        fail(kTrailing, memberStart_);
                        return s;
                    }
                    ++magicSeen_;
                    ++s.consumed;
                }
                if (magicSeen_ < 2)
                    return s;
                inflateReset(&z_);
                std::size_t used = 0;
                std::size_t made = 0;
                inflateOnce(kMagic, 2, out + s.produced, cap - s.produced, used, made);
                between_ = false;
                magicSeen_ = 0;
            }
            if (s.produced == cap)
                return s;
            std::size_t used = 0;
            std::size_t made = 0;
            const int r = inflateOnce(in + s.consumed, n - s.consumed, out + s.produced, cap - s.produced, used, made);
            s.consumed += used;
            s.produced += made;
            if (r == Z_STREAM_END) {
                ended_ = true;
                between_ = true;
                memberStart_ = takenBefore() + s.consumed;
                continue;
            }
            if (r == Z_OK)
                continue;
            if (r == Z_BUF_ERROR) // wants input or room
                return s;
            fail(reasonOf(r), lastRead(takenBefore() + s.consumed));
            return s;
        }
    }

private:
    bool ended_ = false;   // a member has ended
    bool between_ = false; // after a member, before the next one's header
    int magicSeen_ = 0;    // bytes of the next member's magic number taken
    std::uint64_t memberStart_ = 0;
};

// zlib-wrapped or raw deflate data, told apart by the first two bytes.
class DeflateStage : public ZlibStage {
public:
    DeflateStage() : ZlibStage(Coding::Deflate) {}

    bool complete() const override { return ended_; }

protected:
    Step decode(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap) override
    {
        Step s;
        if (head_ < 2) {
            while (head_ < 2 && s.consumed < n)
                first_[head_++] = in[s.consumed++];
            if (head_ < 2)
                return s;
            if (!start(zlibHeader(first_[0], first_[1]) ? 15 : -15))
                return s;
        }
        for (;;) {
            if (ended_) {
                if (s.consumed < n)
                    fail(kTrailing, read(s.consumed));
                return s;
            }
            if (s.produced == cap)
                return s;
            // The two bytes looked at go first.
            const bool priming = primed_ < 2;
            const unsigned char* from = priming ? first_ + primed_ : in + s.consumed;
            const std::size_t count = priming ? 2 - primed_ : n - s.consumed;
            std::size_t used = 0;
            std::size_t made = 0;
            const int r = inflateOnce(from, count, out + s.produced, cap - s.produced, used, made);
            if (priming)
                primed_ += static_cast<int>(used);
            else
                s.consumed += used;
            s.produced += made;
            if (r == Z_STREAM_END) {
                ended_ = true;
                if (primed_ < 2) // the stream ended inside the two bytes
                    fail(kTrailing, read(s.consumed));
                continue;
            }
            if (r == Z_OK)
                continue;
            if (r == Z_BUF_ERROR)
                return s;
            fail(reasonOf(r), lastRead(read(s.consumed)));
            return s;
        }
    }

private:
    // Bytes zlib has read: those taken, less the first two it has yet to see.
    std::uint64_t read(std::size_t consumed) const { return takenBefore() + consumed - (2 - primed_); }

    // CM 8, a window of at most 32 KiB, and the check that makes the pair a
    // multiple of 31. Raw data seldom starts so: it would have to begin with a
    // stored block whose length's low byte happens to fit.
    static bool zlibHeader(unsigned char cmf, unsigned char flg)
    {
        return (cmf & 0x0f) == 8 && (cmf >> 4) <= 7 && (cmf * 256u + flg) % 31 == 0;
    }

    unsigned char first_[2] = {0, 0};
    int head_ = 0;   // bytes of first_ taken
    int primed_ = 0; // bytes of first_ zlib took
    bool ended_ = false;
};

class BrotliStage : public Stage {
public:
    BrotliStage() : Stage(Coding::Brotli), state_(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr))
    {
        if (!state_)
            fail("out of memory", 0);
    }
    ~BrotliStage() override
    {
        if (state_)
            BrotliDecoderDestroyInstance(state_);
    }

    bool complete() const override { return ended_; }

protected:
    Step decode(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap) override
    {
        Step s;
        if (ended_) {
            if (n > 0)
                fail(kTrailing, takenBefore());
            return s;
        }
        std::size_t availIn = n;
        const std::uint8_t* nextIn = n > 0 ? in : kNoBytes;
        std::size_t availOut = cap;
        std::uint8_t* nextOut = out;
        const BrotliDecoderResult r =
            BrotliDecoderDecompressStream(state_, &availIn, &nextIn, &availOut, &nextOut, nullptr);
        s.consumed = n - availIn;
        s.produced = cap - availOut;
        if (r == BROTLI_DECODER_RESULT_SUCCESS) {
            ended_ = true;
            if (availIn > 0)
                fail(kTrailing, takenBefore() + s.consumed);
        } else if (r == BROTLI_DECODER_RESULT_ERROR) {
            const std::uint64_t taken = takenBefore() + s.consumed;
            fail(BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state_)), taken > 0 ? taken - 1 : 0);
        }
        return s;
    }

private:
    BrotliDecoderState* state_;
    bool ended_ = false;
};

// libzstd does not tell how far it read when it fails. So the stage follows the
// frames itself and hands zstd at most the rest of one part at a time (a frame
// header, a block header, a block, a checksum): zstd checks a part once it has
// all of it, so a failure belongs to the part just completed.
class ZstdStage : public Stage {
public:
    ZstdStage() : Stage(Coding::Zstd), zstd_(ZSTD_createDCtx())
    {
        if (!zstd_) {
            fail("out of memory", 0);
            return;
        }
        const std::size_t r = ZSTD_DCtx_setParameter(zstd_, ZSTD_d_windowLogMax, kZstdWindowLogMax);
        if (ZSTD_isError(r))
            fail(ZSTD_getErrorName(r), 0);
    }
    ~ZstdStage() override { ZSTD_freeDCtx(zstd_); }

    bool complete() const override { return frames_ > 0 && part_ == Part::Magic && left_ == 4 && !flushFirst_; }

protected:
    Step decode(const unsigned char* in, std::size_t n, unsigned char* out, std::size_t cap) override
    {
        Step s;
        for (;;) {
            if (s.produced == cap)
                return s;
            if (flushFirst_) {
                // zstd may hold decoded bytes after filling the room: they go
                // out before it sees more input, so a failure of the next part
                // cannot take them with it.
                const std::size_t room = cap - s.produced;
                std::size_t used = 0;
                const std::size_t made = call(kNoBytes, 0, s.consumed, out + s.produced, room, used);
                if (failed())
                    return s;
                s.produced += made;
                flushFirst_ = made == room;
                continue;
            }
            advancePart(s.consumed);
            if (part_ == Part::FrameHeader && !sized_) {
                if (s.consumed == n)
                    return s;
                left_ = frameHeaderSize(in[s.consumed]);
                sized_ = true;
            }
            if (s.consumed == n)
                return s;
            // zstd hands out a raw block as it comes, but checks the frame's
            // size only with its last byte, and a failure loses what that call
            // decoded: the last byte goes alone, whatever the pieces.
            const std::uint64_t part = rawBlock_ && left_ > 1 ? left_ - 1 : left_;
            const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(n - s.consumed, part));
            if (part_ == Part::Magic) {
                const std::size_t fit = magicFit(in + s.consumed, chunk, s.consumed);
                if (fit < chunk) {
                    s.consumed += fit; // the bytes that fit are taken, whatever the pieces
                    return s;
                }
            }
            const std::size_t room = cap - s.produced;
            std::size_t used = 0;
            const std::size_t made = call(in + s.consumed, chunk, s.consumed, out + s.produced, room, used);
            if (failed()) {
                // Never mid-part (see above): zstd read the part to its end.
                s.consumed += used;
                return s;
            }
            keep(in + s.consumed, used);
            s.consumed += used;
            left_ -= used;
            s.produced += made;
            advancePart(s.consumed); // a frame's end is known at once
            if (made == room)
                flushFirst_ = true;
            else if (used == 0)
                return s; // no progress: left to the caller to see
        }
    }

private:
    enum class Part { Magic, FrameHeader, SkipSize, SkipData, BlockHeader, BlockData, Checksum };

    // consumed: input taken earlier in this run, to place a failure.
    std::size_t call(const unsigned char* in, std::size_t n, std::size_t consumed, unsigned char* out, std::size_t room,
                     std::size_t& used)
    {
        ZSTD_inBuffer ib{in, n, 0};
        ZSTD_outBuffer ob{out, room, 0};
        const std::size_t r = ZSTD_decompressStream(zstd_, &ob, &ib);
        if (ZSTD_isError(r)) {
            const std::uint64_t end = takenBefore() + consumed + n;
            fail(ZSTD_getErrorName(r), end > 0 ? end - 1 : 0);
            used = n;
            return 0;
        }
        used = ib.pos;
        return ob.pos;
    }

    // How many of the magic number's bytes in chunk may begin a frame or a
    // skippable frame; at a byte that does not, fails here, before zstd sees it.
    std::size_t magicFit(const unsigned char* p, std::size_t chunk, std::size_t consumed)
    {
        static const unsigned char kFrame[4] = {0x28, 0xb5, 0x2f, 0xfd};
        static const unsigned char kSkippable[4] = {0x50, 0x2a, 0x4d, 0x18}; // first byte 0x5?
        for (std::size_t i = 0; i < chunk; ++i) {
            const std::size_t at = 4 - static_cast<std::size_t>(left_) + i;
            const unsigned char b = p[i];
            frameMagic_ = frameMagic_ && b == kFrame[at];
            skippableMagic_ = skippableMagic_ && (at == 0 ? (b & 0xf0) == 0x50 : b == kSkippable[at]);
            if (!frameMagic_ && !skippableMagic_) {
                if (frames_ == 0)
                    fail(ZSTD_getErrorString(ZSTD_error_prefix_unknown), takenBefore() + consumed + i);
                else
                    fail(kTrailing, frameStart_);
                return i;
            }
        }
        return chunk;
    }

    // The bytes of the parts whose values the stage reads.
    void keep(const unsigned char* p, std::size_t used)
    {
        if (part_ != Part::SkipSize && part_ != Part::BlockHeader)
            return;
        const std::size_t size = part_ == Part::SkipSize ? 4 : 3;
        for (std::size_t i = 0; i < used && kept_ < size; ++i)
            keptBytes_[kept_++] = p[i];
    }

    // Moves past the parts that are complete (some are empty).
    void advancePart(std::size_t consumed)
    {
        while (left_ == 0 && !(part_ == Part::FrameHeader && !sized_)) {
            switch (part_) {
            case Part::Magic:
                part_ = frameMagic_ ? Part::FrameHeader : Part::SkipSize;
                left_ = frameMagic_ ? 0 : 4;
                sized_ = false;
                kept_ = 0;
                break;
            case Part::FrameHeader:
                part_ = Part::BlockHeader;
                left_ = 3;
                kept_ = 0;
                break;
            case Part::SkipSize:
                part_ = Part::SkipData;
                left_ = keptBytes_[0] | (keptBytes_[1] << 8) | (keptBytes_[2] << 16) |
                        (static_cast<std::uint64_t>(keptBytes_[3]) << 24);
                if (left_ == 0)
                    endFrame(consumed);
                break;
            case Part::SkipData:
            case Part::Checksum:
                endFrame(consumed);
                break;
            case Part::BlockHeader: {
                const std::uint32_t h = keptBytes_[0] | (keptBytes_[1] << 8) | (keptBytes_[2] << 16);
                lastBlock_ = (h & 1) != 0;
                const std::uint32_t type = (h >> 1) & 3;
                part_ = Part::BlockData;
                left_ = type == 1 ? 1 : h >> 3; // an RLE block holds one byte
                rawBlock_ = type == 0;
                break;
            }
            case Part::BlockData:
                rawBlock_ = false;
                if (!lastBlock_) {
                    part_ = Part::BlockHeader;
                    left_ = 3;
                    kept_ = 0;
                } else if (checksum_) {
                    part_ = Part::Checksum;
                    left_ = 4;
                } else {
                    endFrame(consumed);
                }
                break;
            }
        }
    }

    std::uint64_t frameHeaderSize(unsigned char fhd)
    {
        const unsigned fcsFlag = fhd >> 6;
        const bool singleSegment = (fhd & 0x20) != 0;
        checksum_ = (fhd & 0x04) != 0;
        static const unsigned kDictIdSize[4] = {0, 1, 2, 4};
        static const unsigned kFcsSize[4] = {0, 2, 4, 8};
        const unsigned fcs = fcsFlag == 0 && singleSegment ? 1 : kFcsSize[fcsFlag];
        return 1 + (singleSegment ? 0 : 1) + kDictIdSize[fhd & 3] + fcs;
    }

    void endFrame(std::size_t consumed)
    {
        ++frames_;
        frameStart_ = takenBefore() + consumed;
        part_ = Part::Magic;
        left_ = 4;
        frameMagic_ = true;
        skippableMagic_ = true;
    }

    ZSTD_DCtx* zstd_;
    Part part_ = Part::Magic;
    std::uint64_t left_ = 4; // bytes of the part still to hand over
    bool frameMagic_ = true;
    bool skippableMagic_ = true;
    bool checksum_ = false;
    bool lastBlock_ = false;
    bool rawBlock_ = false;
    bool flushFirst_ = false;
    unsigned char keptBytes_[4] = {0, 0, 0, 0};
    std::size_t kept_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t frameStart_ = 0;
    bool sized_ = false; // the frame header's length is known (from its first byte)
};

} // namespace

struct ContentDecoder::Impl {
    // A buffer between two stages: the bytes one produced for the next.
    struct Link {
        std::unique_ptr<unsigned char[]> data = std::make_unique<unsigned char[]>(kLinkSize);
        std::size_t begin = 0;
        std::size_t end = 0;
        // The last received byte the outermost stage had taken when these
        // bytes were made: where an error of the next stage is placed.
        std::uint64_t label = 0;

        std::string_view view() const { return {reinterpret_cast<const char*>(data.get()) + begin, end - begin}; }
    };

    std::vector<std::unique_ptr<Stage>> stages; // [0] takes the received bytes
    std::vector<Link> links;                    // [i] feeds stages[i + 1]
    std::string_view input;                     // the rest of the fed piece
    std::uint64_t fed = 0;
    std::uint64_t passed = 0; // without stages: bytes handed out
    bool failed = false;
    Error error;
    std::uint64_t failedAt = 0;

    void fail(Coding coding, std::string reason, std::uint64_t at)
    {
        failed = true;
        error = Error{codingName(coding), std::move(reason)};
        failedAt = at;
    }

    // Runs stage i until it writes something into dst (at most cap), pulling
    // its input from the stages before it. 0: it needs more of the body, or
    // failed.
    std::size_t pull(std::size_t i, unsigned char* dst, std::size_t cap)
    {
        Stage& stage = *stages[i];
        for (;;) {
            const std::string_view in = i == 0 ? input : links[i - 1].view();
            const Step step = stage.run(in, dst, cap);
            if (i == 0)
                input.remove_prefix(step.consumed);
            else
                links[i - 1].begin += step.consumed;
            // Bytes made before a failure go out first; the failure shows at
            // the next run, which makes no progress.
            if (step.produced > 0)
                return step.produced;
            if (stage.failed()) {
                fail(stage.coding(), stage.reason(), i == 0 ? stage.failedAt() : links[i - 1].label);
                return 0;
            }
            if (step.consumed > 0)
                continue;
            if (!in.empty()) {
                // A library that neither takes input nor writes with room for
                // both: never expected, and not to be waited on.
                fail(stage.coding(), "the decoder made no progress", i == 0 ? stage.taken() : links[i - 1].label);
                return 0;
            }
            if (i == 0)
                return 0;
            Link& link = links[i - 1];
            const std::size_t n = pull(i - 1, link.data.get(), kLinkSize);
            if (n == 0)
                return 0;
            link.begin = 0;
            link.end = n;
            link.label = i - 1 == 0 ? lastTaken() : links[i - 2].label;
        }
    }

    std::uint64_t lastTaken() const
    {
        const std::uint64_t taken = stages.front()->taken();
        return taken > 0 ? taken - 1 : 0;
    }
};

ContentDecoder::ContentDecoder(std::vector<Coding> codings) : impl_(std::make_unique<Impl>())
{
    // The last coding applied is the first undone.
    for (auto it = codings.rbegin(); it != codings.rend(); ++it) {
        switch (*it) {
        case Coding::Identity:
            break;
        case Coding::Gzip:
            impl_->stages.push_back(std::make_unique<GzipStage>());
            break;
        case Coding::Deflate:
            impl_->stages.push_back(std::make_unique<DeflateStage>());
            break;
        case Coding::Brotli:
            impl_->stages.push_back(std::make_unique<BrotliStage>());
            break;
        case Coding::Zstd:
            impl_->stages.push_back(std::make_unique<ZstdStage>());
            break;
        }
    }
    if (impl_->stages.size() > 1)
        impl_->links.resize(impl_->stages.size() - 1);
}

ContentDecoder::~ContentDecoder() = default;

void ContentDecoder::feed(std::string_view encoded)
{
    assert(impl_->input.empty());
    impl_->input = encoded;
    impl_->fed += encoded.size();
}

Result<std::size_t> ContentDecoder::decode(std::string& out, std::size_t max)
{
    Impl& d = *impl_;
    if (d.failed)
        return d.error;
    if (max == 0)
        return std::size_t{0};
    if (d.stages.empty()) {
        const std::size_t n = std::min(max, d.input.size());
        out.append(d.input.data(), n);
        d.input.remove_prefix(n);
        d.passed += n;
        return n;
    }
    const std::size_t cap = std::min(max, kMostPerCall);
    const std::size_t old = out.size();
    out.resize(old + cap);
    unsigned char* const dst = reinterpret_cast<unsigned char*>(out.data()) + old;
    std::size_t total = 0;
    while (total < cap) {
        const std::size_t n = d.pull(d.stages.size() - 1, dst + total, cap - total);
        if (n == 0)
            break;
        total += n;
    }
    out.resize(old + total);
    if (total == 0 && d.failed)
        return d.error;
    return total;
}

Result<void> ContentDecoder::finish()
{
    Impl& d = *impl_;
    if (d.failed)
        return d.error;
    assert(d.input.empty());
    if (d.fed == 0 || d.stages.empty())
        return {};
    for (const auto& stage : d.stages) {
        if (!stage->complete()) {
            d.fail(stage->coding(), kTruncated, d.fed);
            return d.error;
        }
    }
    return {};
}

std::uint64_t ContentDecoder::failedAt() const
{
    return impl_->failedAt;
}

std::uint64_t ContentDecoder::consumed() const
{
    return impl_->stages.empty() ? impl_->passed : impl_->stages.front()->taken();
}
