<?php
// Glimmerbox update endpoint: GET /glimmerbox_update.php?v=<installed version>
//
//   202  a version newer than v has been published
//   200  v is the published version or newer
//   400  v is missing or is not a version (one to four dot-separated numbers)
//
// The plug-in reads only the status code; the body is never read, and it never echoes v back.

// The version on the download page. Raise it when a release is published.
$publishedVersion = '1.0.5';

const MAX_VERSION_PARTS = 4;
const MAX_PART_DIGITS = 9;

header('Content-Type: text/plain; charset=utf-8');
header('Cache-Control: no-store');
header('X-Content-Type-Options: nosniff');

// The numeric parts of a version such as "1.0.10", or null if the text is not one.
function parseVersion($text): ?array
{
    if (! is_string($text) || strlen($text) > MAX_VERSION_PARTS * (MAX_PART_DIGITS + 1)) {
        return null;
    }

    $pattern = '/\A[0-9]{1,' . MAX_PART_DIGITS . '}(\.[0-9]{1,' . MAX_PART_DIGITS . '}){0,' . (MAX_VERSION_PARTS - 1) . '}\z/';
    if (preg_match($pattern, $text) !== 1) {
        return null;
    }

    return array_map('intval', explode('.', $text));
}

// Compares part by part; a missing part counts as 0, so "1.0" equals "1.0.0".
function compareVersions(array $a, array $b): int
{
    $count = max(count($a), count($b));
    for ($i = 0; $i < $count; ++$i) {
        $difference = ($a[$i] ?? 0) <=> ($b[$i] ?? 0);
        if ($difference !== 0) {
            return $difference;
        }
    }
    return 0;
}

$installed = parseVersion($_GET['v'] ?? null);
$published = parseVersion($publishedVersion);

if ($published === null) {
    http_response_code(500);
    echo "The published version is not set correctly.\n";
} elseif ($installed === null) {
    http_response_code(400);
    echo "Expected ?v= followed by a version number such as 1.0.5.\n";
} elseif (compareVersions($published, $installed) > 0) {
    http_response_code(202);
    echo "A newer version is available.\n";
} else {
    http_response_code(200);
    echo "This is the latest version.\n";
}
