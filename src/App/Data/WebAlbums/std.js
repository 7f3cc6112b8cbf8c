// Keyboard navigation of a web album made by Orvanel Photo Album: the Left
// and Right arrow keys follow the page's Previous and Next links, and the
// Up arrow key at the top of a page goes up to the album that shows it.
// The script only reads the page; it loads nothing.
(function () {
    "use strict";

    function linkAround(image) {
        var node = image.parentNode;
        return node && node.tagName && node.tagName.toLowerCase() === "a" ? node.href : null;
    }

    function linkOfArrow(className) {
        var images = document.getElementsByTagName("img");
        for (var i = 0; i < images.length; i++) {
            if (images[i].className === className) {
                var href = linkAround(images[i]);
                if (href)
                    return href;
            }
        }
        return null;
    }

    function upLink() {
        var up = linkOfArrow("arrow_up");
        if (up)
            return up;
        // A thumbnail page: the last album named in its albums navigation.
        var divs = document.getElementsByTagName("div");
        for (var i = 0; i < divs.length; i++) {
            if (divs[i].className === "thumbs_nav") {
                var links = divs[i].getElementsByTagName("a");
                return links.length > 0 ? links[links.length - 1].href : null;
            }
        }
        return null;
    }

    function atTop() {
        var offset = window.pageYOffset !== undefined ? window.pageYOffset : document.documentElement.scrollTop;
        return !offset;
    }

    document.onkeydown = function (event) {
        event = event || window.event;
        if (event.altKey || event.ctrlKey || event.metaKey || event.shiftKey)
            return true;
        var target = event.target || event.srcElement;
        var tag = target && target.tagName ? target.tagName.toLowerCase() : "";
        if (tag === "input" || tag === "textarea" || tag === "select")
            return true;
        var href = null;
        switch (event.keyCode) {
        case 37:
            href = linkOfArrow("arrow_left");
            break;
        case 39:
            href = linkOfArrow("arrow_right");
            break;
        case 38:
            href = atTop() ? upLink() : null;
            break;
        }
        if (!href)
            return true;
        window.location.href = href;
        return false;
    };
})();
