// Thumbnail pages of a web album made by Orvanel Photo Album: the keyboard
// navigation of std.js is all they need.
