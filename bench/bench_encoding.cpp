// Throughput of the built-in converters on 10 MB buffers, next to a plain
// memcpy of the same buffer in the same run: UTF-16LE to UTF-8, ISO-8859-1
// to UTF-8, and UTF-8 validation, on mostly-ASCII text (markup with a
// sprinkling of accented letters) and on text dense in non-ASCII letters.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "io/encoding.h"
#include "quarnix/encoding.h"

namespace {

constexpr size_t kSize = 10 * 1000 * 1000;

// UTF-8 text of about kSize bytes. dense: one accented letter in three
// characters; otherwise one in about a hundred.
std::string make_utf8(bool dense) {
  const std::string markup =
      "<item id=\"42\" class=\"entry\">Some plain text, numbers 12345.</item>\n";
  std::string s;
  s.reserve(kSize + 256);
  while (s.size() < kSize) {
    if (dense) {
      s += "ca\xC3\xA9 d\xC3\xA9j\xC3\xA0 ";
    } else {
      s += markup;
      s += "caf\xC3\xA9 ";
    }
  }
  return s;
}

std::string encode(xmlCharEncoding enc, const std::string& utf8) {
  std::string out(utf8.size() * 2 + 16, '\0');
  int outlen = static_cast<int>(out.size());
  int inlen = static_cast<int>(utf8.size());
  qx::enc_convert_output(qx::enc_static_handler(enc), reinterpret_cast<unsigned char*>(out.data()),
                         &outlen, reinterpret_cast<const unsigned char*>(utf8.data()), &inlen);
  out.resize(static_cast<size_t>(outlen));
  return out;
}

void BM_Memcpy(benchmark::State& state) {
  std::string in = make_utf8(false);
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Decodes the whole input with a built-in decoder; bytes counted on the
// input side.
void decode_bench(benchmark::State& state, xmlCharEncoding enc, const std::string& in) {
  xmlCharEncodingHandler* h = qx::enc_static_handler(enc);
  std::string out(in.size() * 3 + 16, '\0');
  for (auto _ : state) {
    int outlen = static_cast<int>(out.size());
    int inlen = static_cast<int>(in.size());
    int status = h->input.func(nullptr, reinterpret_cast<unsigned char*>(out.data()), &outlen,
                               reinterpret_cast<const unsigned char*>(in.data()), &inlen, 1);
    if (status != 0 || inlen != static_cast<int>(in.size())) state.SkipWithError("conversion");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Utf16LeToUtf8(benchmark::State& state) {
  decode_bench(state, XML_CHAR_ENCODING_UTF16LE,
               encode(XML_CHAR_ENCODING_UTF16LE, make_utf8(state.range(0) != 0)));
}

void BM_Latin1ToUtf8(benchmark::State& state) {
  decode_bench(state, XML_CHAR_ENCODING_8859_1,
               encode(XML_CHAR_ENCODING_8859_1, make_utf8(state.range(0) != 0)));
}

void BM_Utf8Validate(benchmark::State& state) {
  std::string in = make_utf8(state.range(0) != 0);
  for (auto _ : state) {
    size_t n = qx::utf8_valid_prefix(reinterpret_cast<const unsigned char*>(in.data()), in.size());
    if (n != in.size()) state.SkipWithError("validation");
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Argument 0: mostly ASCII; 1: dense in non-ASCII letters.
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16LeToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Latin1ToUtf8)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8Validate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
