<?php
// Router for PHP's built-in server in the update tests, in front of a copy of the endpoint:
//
//   /status/CODE/...      answers CODE at once
//   /redirect/N/REST      redirects N times in a row, then to /REST (query string kept)
//   /slow/MS/REST         waits MS milliseconds, then handles /REST
//   anything else         served from the document root (the endpoint)
//
// Test code only: it listens on 127.0.0.1 and is never deployed.

$path = parse_url($_SERVER['REQUEST_URI'], PHP_URL_PATH);
$query = $_SERVER['QUERY_STRING'] ?? '';
$withQuery = fn(string $target): string => $query === '' ? $target : $target . '?' . $query;

if (preg_match('#\A/status/([0-9]{3})(/.*)?\z#', $path, $m)) {
    http_response_code((int) $m[1]);
    echo "fixed status\n";
    return true;
}

if (preg_match('#\A/redirect/([0-9]+)(/.*)\z#', $path, $m)) {
    $left = (int) $m[1] - 1;
    header('Location: ' . $withQuery($left > 0 ? "/redirect/$left$m[2]" : $m[2]), true, 302);
    return true;
}

if (preg_match('#\A/slow/([0-9]+)(/.*)\z#', $path, $m)) {
    usleep((int) $m[1] * 1000);
    if (preg_match('#\A/status/([0-9]{3})#', $m[2], $s)) {
        http_response_code((int) $s[1]);
        return true;
    }
    require $_SERVER['DOCUMENT_ROOT'] . '/glimmerbox_update.php';
    return true;
}

return false;
