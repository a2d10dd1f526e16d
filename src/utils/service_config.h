#pragma once
// Hosts and addresses of the maker's services, per edition. Build configuration.

namespace service_config {
inline constexpr const char* kServerDomainOversea = "tenvoapp.com";
inline constexpr const char* kServerDomainInternal = "tenvoapp.cn";
// the first of the two lines under the about page's entries (domestic edition)
inline constexpr const char* kCopyrightLine = "Copyright © 2024-2026";
// the account server (and identity service) is this prefix joined with the server domain
inline constexpr const char* kAccountHostPrefix = "account.";
inline constexpr const char* kWebHostOversea = "www.tenvoapp.com";
inline constexpr const char* kWebHostInternal = "www.tenvoapp.cn";
inline constexpr const char* kSupportEmail = "support@tenvoapp.com";
inline constexpr const char* kWechatSupportAccount = "TenvoApp";
inline constexpr const char* kWeiboPage = "https://weibo.com/tenvoapp";
}  // namespace service_config

namespace service_config {
// the application's client id at the identity service
inline constexpr const char* kSigninAppId = "tenvoDesktop2026AppId";
}  // namespace service_config
