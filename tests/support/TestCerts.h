#pragma once
// Certificates for TLS tests, made fresh by each test run with OpenSSL into a temporary
// folder: a test CA, and server certificates it signs. No private key is ever committed.
#include <string>
#include <vector>

namespace lk::test {

struct TestCa {
  std::string dir;       // the temporary folder, removed by the destructor
  std::string caFile;    // the CA certificate (PEM): what the client trusts
  // A server certificate (chain: leaf then CA) and its key, issued for `names` (DNS names
  // and IP addresses, as subject alternative names). Empty strings on failure.
  struct Leaf {
    std::string certFile;
    std::string keyFile;
  };
  Leaf issue(const std::string& stem, const std::vector<std::string>& names);

  TestCa();
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  bool ok() const { return !caFile.empty(); }

 private:
  void* caKey_ = nullptr;   // EVP_PKEY*
  void* caCert_ = nullptr;  // X509*
};

}  // namespace lk::test
