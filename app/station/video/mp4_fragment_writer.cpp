#include "mp4_fragment_writer.h"

#include <QDebug>
#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <cstring>
#include <utility>

namespace {

QString av_text(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof text);
    return QString::fromLocal8Bit(text);
}

// Calls f(nal_start, nal_size) for every NAL unit of an Annex-B buffer (start code excluded).
template <typename F>
void for_each_nal(const QByteArray &annexb, F f)
{
    const auto *d = reinterpret_cast<const uint8_t *>(annexb.constData());
    const int n = annexb.size();
    int i = 0;
    int start = -1;
    while (i + 2 < n) {
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
            if (start >= 0) {
                int end = i;
                while (end > start && d[end - 1] == 0)  // a four-byte start code's leading zero
                    --end;
                f(d + start, end - start);
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    if (start >= 0 && start < n)
        f(d + start, n - start);
}

bool is_parameter_set(const uint8_t *nal, int size, int codec_kind)
{
    if (size < 1)
        return false;
    if (codec_kind == 0) {
        const int type = nal[0] & 0x1F;
        return type == 7 || type == 8;  // SPS, PPS
    }
    const int type = (nal[0] >> 1) & 0x3F;
    return type >= 32 && type <= 34;  // VPS, SPS, PPS
}

// The unit's parameter sets, each behind a four-byte start code; empty when it carries none.
QByteArray parameter_sets_of(const QByteArray &annexb, int codec_kind)
{
    QByteArray sets;
    for_each_nal(annexb, [&](const uint8_t *nal, int size) {
        if (is_parameter_set(nal, size, codec_kind)) {
            sets.append("\0\0\0\1", 4);
            sets.append(reinterpret_cast<const char *>(nal), size);
        }
    });
    return sets;
}

// Picture size from the parameter sets, as the container's track header wants it.
bool picture_size(const QByteArray &sets_and_unit, int codec_kind, int *width, int *height)
{
    AVCodecParserContext *parser = av_parser_init(codec_kind == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    AVCodecContext *context = avcodec_alloc_context3(nullptr);
    bool ok = false;
    if (parser && context) {
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
        uint8_t *out = nullptr;
        int out_size = 0;
        QByteArray padded = sets_and_unit;
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        av_parser_parse2(parser, context, &out, &out_size, reinterpret_cast<const uint8_t *>(padded.constData()),
                         sets_and_unit.size(), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        *width = parser->width > 0 ? parser->width : context->width;
        *height = parser->height > 0 ? parser->height : context->height;
        ok = *width > 0 && *height > 0;
    }
    av_parser_close(parser);
    avcodec_free_context(&context);
    return ok;
}

} // namespace

mp4_fragment_writer::~mp4_fragment_writer()
{
    close();
}

void mp4_fragment_writer::open(const QString &file)
{
    close();
    path = file;
    last_error.clear();
    failed = false;
    parameter_sets.clear();
    kind = -1;
    last_duration_us = 33333;
    sorted_filled = false;
}

void mp4_fragment_writer::fail(const QString &why)
{
    failed = true;
    last_error = why;
    qWarning("video backup: %s", qPrintable(why));
}

bool mp4_fragment_writer::start_file(const QByteArray &key_unit, int codec_kind)
{
    int width = 0;
    int height = 0;
    if (!picture_size(parameter_sets + key_unit, codec_kind, &width, &height)) {
        // Parameter sets that do not parse: wait for the next key frame rather than write a file
        // that no player opens.
        qDebug("video backup: picture size not readable yet");
        return true;
    }
#ifdef Q_OS_WIN
    const QByteArray file = path.toUtf8();  // FFmpeg takes UTF-8 file names on Windows
#else
    const QByteArray file = QFile::encodeName(path);
#endif
    int r = avformat_alloc_output_context2(&output, nullptr, "mp4", file.constData());
    if (r < 0 || !output) {
        fail(QStringLiteral("no MP4 muxer: ") + av_text(r));
        return false;
    }
    stream = avformat_new_stream(output, nullptr);
    if (!stream) {
        fail(QStringLiteral("out of memory"));
        avformat_free_context(output);
        output = nullptr;
        return false;
    }
    AVCodecParameters *par = stream->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = codec_kind == 0 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;
    par->width = width;
    par->height = height;
    // Annex-B parameter sets: the muxer turns them into the avcC/hvcC record and the units' start
    // codes into length prefixes.
    par->extradata = static_cast<uint8_t *>(av_mallocz(size_t(parameter_sets.size()) + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) {
        fail(QStringLiteral("out of memory"));
        avformat_free_context(output);
        output = nullptr;
        return false;
    }
    std::memcpy(par->extradata, parameter_sets.constData(), size_t(parameter_sets.size()));
    par->extradata_size = parameter_sets.size();
    // Microseconds, the unit of the times it is given: no two distinct times fall into one tick.
    stream->time_base = AVRational{1, 1000000};

    r = avio_open(&output->pb, file.constData(), AVIO_FLAG_WRITE);
    if (r < 0) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, av_text(r)));
        avformat_free_context(output);
        output = nullptr;
        return false;
    }
    // Every finished fragment goes to the file at once, not into a buffer that a crash would lose.
    output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
    // Long key-frame intervals still give a fragment every second.
    av_dict_set(&options, "frag_duration", "1000000", 0);
    r = avformat_write_header(output, &options);
    av_dict_free(&options);
    if (r < 0) {
        fail(QStringLiteral("cannot start %1: %2").arg(path, av_text(r)));
        avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
        return false;
    }
    kind = codec_kind;
    held = av_packet_alloc();
    return true;
}

bool mp4_fragment_writer::write_held(qint64 duration_us)
{
    if (!held || !held->data)
        return true;
    const AVRational us{1, 1000000};
    held->pts = av_rescale_q(held_pts_us, us, stream->time_base);
    held->dts = av_rescale_q(held_dts_us, us, stream->time_base);
    held->duration = qMax<qint64>(1, av_rescale_q(duration_us, us, stream->time_base));
    held->stream_index = stream->index;
    const int r = av_write_frame(output, held);
    av_packet_unref(held);
    if (r < 0) {
        fail(QStringLiteral("write failed: ") + av_text(r));
        return false;
    }
    return true;
}

qint64 mp4_fragment_writer::decode_time(qint64 pts_rel_us)
{
    // The first unit fills the window as if reorder_depth units at the assumed pace had come before
    // it; every later one replaces the smallest (the last decode time handed out) and is sorted in.
    if (!sorted_filled) {
        for (int i = 1; i <= reorder_depth; ++i)
            sorted_pts[i] = pts_rel_us + (i - reorder_depth - 1) * last_duration_us;
        sorted_filled = true;
    }
    sorted_pts[0] = pts_rel_us;
    for (int i = 0; i < reorder_depth && sorted_pts[i] > sorted_pts[i + 1]; ++i)
        std::swap(sorted_pts[i], sorted_pts[i + 1]);
    return sorted_pts[0];
}

bool mp4_fragment_writer::write_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind)
{
    if (failed || path.isEmpty() || annexb.isEmpty())
        return !failed;
    if (codec_kind != 0 && codec_kind != 1)
        return true;
    if (output && codec_kind != kind)
        return true;  // another codec in the middle of a file cannot be stored in this track
    const QByteArray sets = parameter_sets_of(annexb, codec_kind);
    if (!sets.isEmpty() && !output)
        parameter_sets = sets;
    if (!output) {
        if (!key || parameter_sets.isEmpty())
            return true;  // nothing decodable to start with yet
        if (!start_file(annexb, codec_kind))
            return false;
        if (!output)
            return true;
        // Presentation times start after the window of decode times, so that none is negative.
        first_pts_us = pts_us - reorder_depth * last_duration_us;
        sorted_filled = false;
    }

    qint64 pts = pts_us - first_pts_us;
    qint64 dts = decode_time(pts);
    // A stamp that jumps back beyond the window (a camera clock glitch) still gives rising decode
    // times and a presentation time not before its decode time.
    if (held->data && dts <= held_dts_us)
        dts = held_dts_us + 1;
    pts = qMax(pts, dts);
    if (held->data) {
        last_duration_us = dts - held_dts_us;
        if (!write_held(last_duration_us))
            return false;
    }
    if (av_new_packet(held, annexb.size()) < 0) {
        fail(QStringLiteral("out of memory"));
        return false;
    }
    std::memcpy(held->data, annexb.constData(), size_t(annexb.size()));
    if (key)
        held->flags |= AV_PKT_FLAG_KEY;
    held_pts_us = pts;
    held_dts_us = dts;
    return true;
}

void mp4_fragment_writer::close()
{
    if (output) {
        if (!failed)
            write_held(last_duration_us);
        // The trailer adds the fragment index; a file without it still plays.
        const int r = av_write_trailer(output);
        if (r < 0 && !failed)
            fail(QStringLiteral("cannot finish %1: %2").arg(path, av_text(r)));
        avio_closep(&output->pb);
        avformat_free_context(output);
        output = nullptr;
        stream = nullptr;
    }
    av_packet_free(&held);
    path.clear();
}
