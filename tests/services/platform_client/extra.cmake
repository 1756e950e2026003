# The TLS tests make their certificates with OpenSSL, which the module itself does not link.
find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
trelk_test_link(test_services_platform_client_api_transport OpenSSL::Crypto)
